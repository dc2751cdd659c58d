#include "platform/release_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "core/file_util.h"
#include "core/text_util.h"

namespace viri {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t ED25519_PUBLIC_KEY_BYTES = 32;
constexpr std::size_t ED25519_SIGNATURE_BYTES = 64;
// Releases are a few tens of MB; the bound keeps a wrong path (a huge disk image,
// say) from being mapped and read whole.
constexpr std::size_t MAX_SIGNED_ARCHIVE_BYTES = std::size_t{1} << 30;
constexpr std::size_t MAX_MANIFEST_BYTES = 64 * 1024;
constexpr std::size_t ARCHIVE_READ_BLOCK_BYTES = 64 * 1024;

// Owner and group are never restored (the files belong to the user who updates),
// and permission bits are applied exactly as screenEntry leaves them, without the
// umask. The secure flags refuse writing through a symbolic link and names with
// "..". Absolute names are refused by screenEntry instead of by the library: every
// name is rewritten to an absolute one below the destination before it is handed
// over, since the library writes relative names against the process's working
// folder, which a threaded program cannot change safely.
constexpr int DISK_WRITE_FLAGS =
    ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT;

using ArchivePtr = std::unique_ptr<struct archive, int (*)(struct archive*)>;

// OpenSSL keeps failures in a per-thread queue; leaving them there would make a
// later, unrelated OpenSSL caller on this thread report this call's failure.
struct OpenSslErrorsCleared {
  ~OpenSslErrorsCleared() { ERR_clear_error(); }
};

std::optional<std::string> decodeSignature(const std::string& signatureBytes) {
  if (signatureBytes.size() == ED25519_SIGNATURE_BYTES) return signatureBytes;
  auto decoded = decodeBase64Lenient(signatureBytes);
  if (!decoded || decoded->size() != ED25519_SIGNATURE_BYTES) return std::nullopt;
  return decoded;
}

UnpackResult failure(std::string error) {
  return {false, std::move(error)};
}

std::string archiveMessage(struct archive* a) {
  const char* text = archive_error_string(a);
  return text != nullptr ? text : "unknown archive error";
}

// The name's components without empty and "." ones, or no value when the name is
// absolute or climbs with "..": such a name is refused, never repaired, since a
// release built by our own tools never has one.
std::optional<std::vector<std::string>> safeComponents(std::string_view name) {
  if (name.empty() || name.front() == '/') return std::nullopt;
  std::vector<std::string> components;
  while (!name.empty()) {
    const auto slash = name.find('/');
    const auto component = name.substr(0, slash);
    name = slash == std::string_view::npos ? std::string_view{} : name.substr(slash + 1);
    if (component.empty() || component == ".") continue;
    if (component == "..") return std::nullopt;
    components.emplace_back(component);
  }
  return components;
}

// Whether a link at `linkComponents` naming `target` stays inside the top-level
// folder that holds it (the bundle) when read as written, relative to the link's
// own folder: "Viri.app/x" -> ".." names the unpack folder, which is outside the
// bundle. A link at the top level belongs to no bundle and is refused. Links
// through other links are checked on disk once everything is unpacked (see
// findEscapingLink).
bool linkTargetStaysInside(const std::vector<std::string>& linkComponents, std::string_view target) {
  if (target.empty() || target.front() == '/' || linkComponents.size() < 2) return false;
  std::size_t depth = linkComponents.size() - 1;  // The link's folder, counted from the unpack folder.
  while (!target.empty()) {
    const auto slash = target.find('/');
    const auto component = target.substr(0, slash);
    target = slash == std::string_view::npos ? std::string_view{} : target.substr(slash + 1);
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      if (depth <= 1) return false;
      --depth;
    } else {
      ++depth;
    }
  }
  return true;
}

bool isInside(const fs::path& path, const fs::path& root) {
  const auto relative = path.lexically_relative(root);
  return !relative.empty() && *relative.begin() != "..";
}

// The first symbolic link below `root` that leads outside its top-level folder
// when followed on disk, links along the way included: "a/b/up" -> ".." is
// harmless alone, but "a/out" -> "b/up/../../x" read as text stays inside and on
// disk does not. A link that cannot be resolved (a loop) counts as leading outside.
std::optional<fs::path> findEscapingLink(const fs::path& root) {
  std::error_code ec;
  fs::recursive_directory_iterator it(root, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_symlink(ec) || ec) continue;
    const auto relative = it->path().lexically_relative(root);
    if (relative.empty() || std::distance(relative.begin(), relative.end()) < 2) return it->path();
    const auto topFolder = root / *relative.begin();
    const auto target = fs::read_symlink(it->path(), ec);
    if (ec) return it->path();
    const auto resolved = fs::weakly_canonical(it->path().parent_path() / target, ec);
    if (ec || (resolved != topFolder && !isInside(resolved, topFolder))) return it->path();
  }
  if (ec) return root;
  return std::nullopt;
}

void removeContents(const fs::path& folder) {
  std::error_code ec;
  std::vector<fs::path> children;
  for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    children.push_back(it->path());
  }
  // remove_all takes a symbolic link away without following it.
  for (const auto& child : children) fs::remove_all(child, ec);
}

// Screens one entry and sets the permission bits it is written with. Returns the
// entry's relative name, or an error.
std::variant<std::string, UnpackResult> screenEntry(struct archive_entry* entry) {
  const char* rawName = archive_entry_pathname(entry);
  if (rawName == nullptr) return failure("an entry has no readable name");
  const std::string name = rawName;
  const auto components = safeComponents(name);
  if (!components) return failure("unsafe name: " + name);
  if (archive_entry_hardlink(entry) != nullptr) return failure("hard link: " + name);
  const auto type = archive_entry_filetype(entry);
  if (components->empty()) {
    // "./" names the unpack folder itself, whose mode is ours to keep.
    if (type == AE_IFDIR) return std::string{};
    return failure("unsafe name: " + name);
  }
  switch (type) {
    case AE_IFREG:
      archive_entry_set_perm(entry, (archive_entry_perm(entry) & 0111) != 0 ? 0755 : 0644);
      break;
    case AE_IFDIR:
      archive_entry_set_perm(entry, 0755);
      break;
    case AE_IFLNK: {
      const char* target = archive_entry_symlink(entry);
      if (target == nullptr || !linkTargetStaysInside(*components, target)) {
        return failure("link leads outside: " + name);
      }
      break;
    }
    default:
      return failure("not a file, folder or link: " + name);
  }
  std::string relative;
  for (const auto& component : *components) {
    if (!relative.empty()) relative += '/';
    relative += component;
  }
  return relative;
}

// Copies the current entry's contents, counting every byte against the bound.
UnpackResult copyData(struct archive* reader, struct archive* writer, std::uint64_t& total,
                      const UnpackLimits& limits) {
  std::uint64_t entryEnd = 0;
  while (true) {
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    const int status = archive_read_data_block(reader, &block, &size, &offset);
    if (status == ARCHIVE_EOF) return {true, {}};
    // A warning here is a damaged entry (a bad checksum, a short read): its
    // contents cannot be trusted, so it fails like an error.
    if (status != ARCHIVE_OK) return failure("damaged archive: " + archiveMessage(reader));
    if (offset < 0) return failure("damaged archive: negative offset");
    // Sparse entries jump ahead; the file on disk is as long as its last byte.
    const std::uint64_t end = static_cast<std::uint64_t>(offset) + size;
    if (end > entryEnd) {
      total += end - entryEnd;
      entryEnd = end;
    }
    if (total > limits.maxTotalBytes) return failure("archive unpacks to more than the size limit");
    if (archive_write_data_block(writer, block, size, offset) != ARCHIVE_OK) {
      return failure("cannot write: " + archiveMessage(writer));
    }
  }
}

UnpackResult extractInto(int archiveFd, const fs::path& root, const UnpackLimits& limits) {
  ArchivePtr reader(archive_read_new(), archive_read_free);
  ArchivePtr writer(archive_write_disk_new(), archive_write_free);
  if (!reader || !writer) return failure("out of memory");
  // Releases are gzip-compressed tars; every other reader the library has is
  // code an attacker's archive could reach, so none is enabled.
  archive_read_support_format_tar(reader.get());
  archive_read_support_filter_gzip(reader.get());
  archive_write_disk_set_options(writer.get(), DISK_WRITE_FLAGS);
  if (archive_read_open_fd(reader.get(), archiveFd, ARCHIVE_READ_BLOCK_BYTES) != ARCHIVE_OK) {
    return failure("cannot open archive: " + archiveMessage(reader.get()));
  }
  std::set<std::string> seen;
  std::uint64_t entries = 0;
  std::uint64_t total = 0;
  // Bounded by the entry limit: every pass counts one entry or ends.
  while (true) {
    struct archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    // A warning on a header is a name or size the library could only partly
    // read; the entry could land somewhere other than intended.
    if (status != ARCHIVE_OK) return failure("damaged archive: " + archiveMessage(reader.get()));
    // Without compression the tar reader alone would accept the file; exactly one
    // gzip layer over the raw bytes is a release archive.
    if (archive_filter_count(reader.get()) != 2 || archive_filter_code(reader.get(), 0) != ARCHIVE_FILTER_GZIP) {
      return failure("not a release archive: not a gzip-compressed tar");
    }
    if (++entries > limits.maxEntries) return failure("archive has more entries than the limit");
    auto screened = screenEntry(entry);
    if (auto* refused = std::get_if<UnpackResult>(&screened)) return std::move(*refused);
    const auto& relative = std::get<std::string>(screened);
    if (relative.empty()) continue;
    // A second entry of the same name would replace the first after it was screened.
    if (!seen.insert(relative).second) return failure("name appears twice: " + relative);
    if (archive_entry_filetype(entry) == AE_IFREG && archive_entry_size_is_set(entry) &&
        static_cast<std::uint64_t>(archive_entry_size(entry)) > limits.maxTotalBytes - total) {
      return failure("archive unpacks to more than the size limit");
    }
    archive_entry_set_pathname(entry, (root / relative).c_str());
    if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) {
      return failure("cannot create " + relative + ": " + archiveMessage(writer.get()));
    }
    if (archive_entry_filetype(entry) == AE_IFREG) {
      auto copied = copyData(reader.get(), writer.get(), total, limits);
      if (!copied.ok) return copied;
    }
    if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) {
      return failure("cannot finish " + relative + ": " + archiveMessage(writer.get()));
    }
  }
  // Closing applies the folders' deferred modes and times.
  if (archive_write_close(writer.get()) != ARCHIVE_OK) {
    return failure("cannot finish unpacking: " + archiveMessage(writer.get()));
  }
  return {true, {}};
}

}  // namespace

namespace {

bool verifyEd25519(const unsigned char* message, std::size_t size, const std::string& signatureText,
                   const std::string& publicKeyBase64) {
  const OpenSslErrorsCleared clearErrors;
  const auto key = decodeBase64Lenient(publicKeyBase64);
  if (!key || key->size() != ED25519_PUBLIC_KEY_BYTES) return false;
  const auto signature = decodeSignature(signatureText);
  if (!signature) return false;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> publicKey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key->data()),
                                  key->size()),
      EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!publicKey || !context) return false;
  // Ed25519 hashes internally, so no digest is named, and it only verifies in one
  // call over the whole message.
  if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, publicKey.get()) != 1) return false;
  // 1 is a good signature; 0 a bad one and negative values errors.
  return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature->data()), signature->size(),
                          message, size) == 1;
}

}  // namespace

bool verifySignedText(std::string_view message, const std::string& signatureText, const std::string& publicKeyBase64) {
  return verifyEd25519(reinterpret_cast<const unsigned char*>(message.data()), message.size(), signatureText,
                       publicKeyBase64);
}

bool verifyReleaseSignature(int archiveFd, const std::string& signatureBytes, const std::string& publicKeyBase64) {
  struct stat st {};
  if (::fstat(archiveFd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const auto size = static_cast<std::size_t>(st.st_size);
  if (size > MAX_SIGNED_ARCHIVE_BYTES) return false;
  if (size == 0) return verifyEd25519(nullptr, 0, signatureBytes, publicKeyBase64);
  // Ed25519 needs the whole message at once; a read-only mapping lets the kernel
  // page it in instead of the archive being copied into memory.
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, archiveFd, 0);
  if (mapped == MAP_FAILED) return false;
  const bool good = verifyEd25519(static_cast<const unsigned char*>(mapped), size, signatureBytes, publicKeyBase64);
  ::munmap(mapped, size);
  return good;
}

bool verifyReleaseSignature(const fs::path& archive, const std::string& signatureBytes,
                            const std::string& publicKeyBase64) {
  const Fd file = openReadOnlyNoLinks(archive);
  return file.get() >= 0 && verifyReleaseSignature(file.get(), signatureBytes, publicKeyBase64);
}

std::optional<FileDigest> digestOfFile(int fd, std::uint64_t maxBytes) {
  const OpenSslErrorsCleared clearErrors;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return std::nullopt;
  std::vector<unsigned char> block(ARCHIVE_READ_BLOCK_BYTES);
  FileDigest digest;
  // Bounded by maxBytes: every pass reads at least one byte or ends.
  while (true) {
    const ssize_t n = ::pread(fd, block.data(), block.size(), static_cast<off_t>(digest.length));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    digest.length += static_cast<std::uint64_t>(n);
    if (digest.length > maxBytes) return std::nullopt;
    if (EVP_DigestUpdate(context.get(), block.data(), static_cast<std::size_t>(n)) != 1) return std::nullopt;
  }
  unsigned char hash[EVP_MAX_MD_SIZE];
  unsigned int hashSize = 0;
  if (EVP_DigestFinal_ex(context.get(), hash, &hashSize) != 1) return std::nullopt;
  static constexpr char HEX[] = "0123456789abcdef";
  for (unsigned int i = 0; i < hashSize; ++i) {
    digest.sha256 += HEX[hash[i] >> 4];
    digest.sha256 += HEX[hash[i] & 0xF];
  }
  return digest;
}

UnpackResult unpackReleaseArchive(int archiveFd, const fs::path& destination, const UnpackLimits& limits) {
  bool created = false;
  if (::mkdir(destination.c_str(), 0700) == 0) {
    created = true;
  } else if (errno != EEXIST) {
    return failure("cannot create " + destination.string() + ": " + std::strerror(errno));
  }
  std::error_code ec;
  // A link in the destination's place would unpack somewhere else.
  if (fs::symlink_status(destination, ec).type() != fs::file_type::directory) {
    return failure(destination.string() + " is not a folder");
  }
  if (!created && (!fs::is_empty(destination, ec) || ec)) return failure(destination.string() + " is not empty");
  // Without links in its own path the secure-link check applies to the entries alone.
  const auto root = fs::canonical(destination, ec);
  auto result = ec ? failure("cannot resolve " + destination.string()) : extractInto(archiveFd, root, limits);
  if (result.ok) {
    if (const auto escaping = findEscapingLink(root)) {
      result = failure("link leads outside: " + escaping->lexically_relative(root).string());
    }
  }
  if (!result.ok) {
    removeContents(destination);
    if (created) fs::remove(destination, ec);
  }
  return result;
}

UnpackResult unpackReleaseArchive(const fs::path& archive, const fs::path& destination, const UnpackLimits& limits) {
  const Fd file = openReadOnlyNoLinks(archive);
  if (file.get() < 0) return failure("cannot open archive: " + archive.string());
  return unpackReleaseArchive(file.get(), destination, limits);
}

std::optional<fs::path> findTopLevelBundle(const fs::path& unpacked) {
  std::error_code ec;
  std::set<fs::path> candidates;
  for (fs::directory_iterator it(unpacked, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const auto& path = it->path();
    if (path.extension() == ".app" && it->symlink_status(ec).type() == fs::file_type::directory) {
      candidates.insert(path);
    }
  }
  if (ec || candidates.empty()) return std::nullopt;
  return *candidates.begin();
}

std::optional<BundleManifest> readBundleManifest(const fs::path& bundle) {
  const auto read = readFileChecked(bundle / "manifest.json", {.maxBytes = MAX_MANIFEST_BYTES, .noLinks = true});
  if (read.status != ReadStatus::ok) return std::nullopt;
  const auto json = nlohmann::json::parse(read.text, nullptr, /*allow_exceptions=*/false);
  if (!json.is_object()) return std::nullopt;
  const auto identifier = json.find("identifier");
  if (identifier == json.end() || !identifier->is_string() || identifier->get_ref<const std::string&>().empty()) {
    return std::nullopt;
  }
  BundleManifest manifest;
  manifest.identifier = identifier->get<std::string>();
  const auto version = json.find("version");
  if (version != json.end() && version->is_string()) manifest.version = version->get<std::string>();
  return manifest;
}

}  // namespace viri
