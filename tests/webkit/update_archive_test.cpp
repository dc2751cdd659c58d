// Release archives from download to bundle: the signature check, the screened
// unpacking, finding the bundle and reading its manifest, and the release signing
// script. Archives are written here with libarchive's writer and signed with a
// throw-away Ed25519 key, all inside a temporary folder under /tmp.
#include "platform/release_archive.h"

#include "platform/bundle_installer.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace viri {
namespace {

// A folder of its own under /tmp, removed with everything in it at the end. The
// name has a space in it so that unquoted paths in the script fail here first.
class TempFolder {
 public:
  // mkdtemp replaces the six X characters with a unique suffix and creates the folder. If it
  // fails, path_ stays empty and the destructor removes nothing.
  TempFolder() {
    char pattern[] = "/tmp/viri update-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (made != nullptr) path_ = made;
  }
  // Copying is deleted because each copy's destructor would remove the same folder.
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  [[nodiscard]] const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string readBytes(const fs::path& path) {
  // Reads the whole file in binary mode, so bytes such as \r or \0 come back unchanged.
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

void writeBytes(const fs::path& path, const std::string& bytes) {
  // Truncates first, so a shorter write leaves no bytes of the earlier content behind.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Bytes that do not compress, so that cutting an archive in half cuts into them.
std::string noise(std::size_t size) {
  // A xorshift generator with a fixed seed, so each size gives the same bytes on every run.
  std::string out(size, '\0');
  std::uint32_t state = 2463534242u;
  for (auto& c : out) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    c = static_cast<char>(state & 0xFFu);
  }
  return out;
}

std::string toBase64(const std::string& bytes) {
  // EVP_EncodeBlock writes four characters per three input bytes, padded, plus a closing NUL. For
  // 64 bytes that is 4 × 22 = 88 characters plus 1, and resizing to the returned 88 drops the NUL
  // again.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int length =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(length));
  return out;
}

// A throw-away Ed25519 key pair.
class TestKey {
 public:
  TestKey() {
    // On any failure key_ stays null and valid() answers false; the tests check valid() before
    // relying on the key.
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                        EVP_PKEY_CTX_free);
    EVP_PKEY* made = nullptr;
    if (context && EVP_PKEY_keygen_init(context.get()) == 1 && EVP_PKEY_keygen(context.get(), &made) == 1) {
      key_.reset(made);
    }
  }
  [[nodiscard]] bool valid() const { return key_ != nullptr; }

  // The raw 32-byte public key, which base64 turns into 44 characters.
  [[nodiscard]] std::string publicBase64() const { return toBase64(raw(EVP_PKEY_get_raw_public_key)); }
  [[nodiscard]] std::string privateBase64() const { return toBase64(raw(EVP_PKEY_get_raw_private_key)); }

  // The raw 64-byte signature of the message.
  [[nodiscard]] std::string sign(const std::string& message) const {
    // Ed25519 signs the message in one pass, so DigestSign gets no digest and the whole message.
    // Any failure gives an empty string rather than a partial signature.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::string signature(64, '\0');
    std::size_t length = signature.size();
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
        EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1) {
      return {};
    }
    signature.resize(length);
    return signature;
  }

 private:
  // Takes one of OpenSSL's raw key getters, so the public and the private half share this code.
  // Returns an empty string on failure.
  std::string raw(int (*get)(const EVP_PKEY*, unsigned char*, size_t*)) const {
    std::string bytes(32, '\0');
    std::size_t length = bytes.size();
    if (get(key_.get(), reinterpret_cast<unsigned char*>(bytes.data()), &length) != 1) return {};
    bytes.resize(length);
    return bytes;
  }

  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_{nullptr, EVP_PKEY_free};
};

// Takes the bytes by value and toggles the lowest bit of one byte, so the caller's string is
// untouched. at must lie within the string.
std::string flipByte(std::string bytes, std::size_t at) {
  bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
  return bytes;
}

// ---------------------------------------------------------------------------
// The signature check.

// A release of incompressible bytes with its signature by a fresh key.
struct SignedRelease {
  // Members are set up in declaration order before this body runs: the folder, the archive path
  // inside it, the noise and the key. The write and the signing therefore see all of them.
  SignedRelease() {
    writeBytes(archive, bytes);
    signature = key.sign(bytes);
  }
  TempFolder temp;
  fs::path archive = temp.path() / "release.tar.gz";
  std::string bytes = noise(100 * 1024);
  TestKey key;
  std::string signature;
};

TEST(ReleaseSignature, AcceptsTheSignatureInItsRawAndTextForms) {
  SignedRelease release;
  ASSERT_TRUE(release.key.valid());
  ASSERT_EQ(release.signature.size(), 64u);
  // The base64 signature is 88 characters ending in two = signs, since 64 bytes leave one byte
  // over a multiple of three.
  const std::string text = toBase64(release.signature);
  // Splitting at 76 gives 76 characters, a line end, the remaining 12 characters and a final line
  // end.
  const std::string wrapped = text.substr(0, 76) + "\n" + text.substr(76) + "\n";  // As coreutils' base64 wraps.
  // Everything up to the first =, which drops both padding characters.
  const std::string unpadded = text.substr(0, text.find('='));
  const std::string keyLine = release.key.publicBase64() + "\n";  // As the signing script prints it.
  const struct {
    const char* label;
    std::string signature;
    std::string key;
  } cases[] = {
      {"raw bytes", release.signature, release.key.publicBase64()},
      {"base64", text, release.key.publicBase64()},
      {"base64 with a line end", text + "\n", release.key.publicBase64()},
      {"base64 within white space", "  \t" + text + " \r\n", release.key.publicBase64()},
      {"base64 wrapped over lines", wrapped, release.key.publicBase64()},
      {"base64 without padding", unpadded, release.key.publicBase64()},
      {"key with a line end", text, keyLine},
  };
  // Every form must verify against the unchanged archive; the label names the case that fails.
  for (const auto& c : cases) {
    EXPECT_TRUE(verifyReleaseSignature(release.archive, c.signature, c.key)) << c.label;
  }
}

TEST(ReleaseSignature, RejectsAnyOtherBytesSignatureOrKey) {
  SignedRelease release;
  TestKey otherKey;
  ASSERT_TRUE(otherKey.valid());
  // These are references into release; flipByte and substr below work on copies, so the originals
  // stay intact for later cases.
  const std::string& sig = release.signature;
  const std::string key = release.key.publicBase64();
  const std::string& bytes = release.bytes;
  const struct {
    const char* label;
    std::string archiveBytes;
    std::string signature;
    std::string key;
  } cases[] = {
      {"first archive byte flipped", flipByte(bytes, 0), sig, key},
      {"middle archive byte flipped", flipByte(bytes, bytes.size() / 2), sig, key},
      {"last archive byte flipped", flipByte(bytes, bytes.size() - 1), sig, key},
      {"archive one byte longer", bytes + "x", sig, key},
      {"archive one byte shorter", bytes.substr(0, bytes.size() - 1), sig, key},
      {"empty archive", "", sig, key},
      {"first signature byte flipped", bytes, flipByte(sig, 0), key},
      {"last signature byte flipped", bytes, flipByte(sig, 63), key},
      {"flipped signature as base64", bytes, toBase64(flipByte(sig, 31)), key},
      {"signature by another key", bytes, otherKey.sign(bytes), key},
      {"key of another pair", bytes, sig, otherKey.publicBase64()},
      {"empty signature", bytes, "", key},
      {"signature of zeros", bytes, std::string(64, '\0'), key},
      {"garbage text signature", bytes, "not a signature at all!", key},
      {"63 raw bytes", bytes, sig.substr(0, 63), key},
      {"65 raw bytes", bytes, sig + "x", key},
      {"base64 of 63 bytes", bytes, toBase64(sig.substr(0, 63)), key},
      {"base64 of 65 bytes", bytes, toBase64(sig + "x"), key},
      {"empty key", bytes, sig, ""},
      {"garbage key", bytes, sig, "%%% not base64 %%%"},
      {"key of 31 bytes", bytes, sig, toBase64(std::string(31, 'k'))},
      {"key of 33 bytes", bytes, sig, toBase64(std::string(33, 'k'))},
      {"private half as the key", bytes, sig, release.key.privateBase64()},
  };
  // The unchanged release passes, so every failure below is the change's doing.
  ASSERT_TRUE(verifyReleaseSignature(release.archive, sig, key));
  // Each case writes its own archive bytes first. Cases that change only the signature or the key
  // write the original bytes back, so an earlier case's damage does not carry over.
  for (const auto& c : cases) {
    writeBytes(release.archive, c.archiveBytes);
    EXPECT_FALSE(verifyReleaseSignature(release.archive, c.signature, c.key)) << c.label;
  }
}

TEST(ReleaseSignature, RejectsAnArchiveThatCannotBeRead) {
  SignedRelease release;
  const auto key = release.key.publicBase64();
  // A path with nothing at it, and then the folder holding the archive: neither can be read, so
  // both fail the check.
  EXPECT_FALSE(verifyReleaseSignature(release.archive.parent_path() / "missing.tar.gz", release.signature, key));
  EXPECT_FALSE(verifyReleaseSignature(release.archive.parent_path(), release.signature, key));
}

// ---------------------------------------------------------------------------
// Writing test archives.

// Releases are tar.gz; the others are formats the unpacking must refuse.
enum class Format { tarGz, zip, tar, tarBz2, cpioGz, tarGzGz };

// Gives labels for SCOPED_TRACE; the return after the switch covers values outside the
// enumerators.
const char* formatName(Format format) {
  switch (format) {
    case Format::tarGz:
      return "tar.gz";
    case Format::zip:
      return "zip";
    case Format::tar:
      return "tar without compression";
    case Format::tarBz2:
      return "tar.bz2";
    case Format::cpioGz:
      return "cpio.gz";
    case Format::tarGzGz:
      return "tar.gz compressed twice";
  }
  return "";
}

struct Entry {
  enum class Kind { file, folder, symlink, hardlink, fifo, charDevice, blockDevice };
  Kind kind;
  std::string name;
  std::string content;  // A file's bytes, or what a link names.
  mode_t perm = 0644;
};

// In these builders, a symlink always gets 0777 and its content as its target. A hard link gets
// 0644 and its content as the name it links to. The unusual kinds get neither content nor special
// modes.
Entry file(std::string name, std::string content, mode_t perm = 0644) {
  return {Entry::Kind::file, std::move(name), std::move(content), perm};
}
Entry folder(std::string name, mode_t perm = 0755) {
  return {Entry::Kind::folder, std::move(name), {}, perm};
}
Entry symlink(std::string name, std::string target) {
  return {Entry::Kind::symlink, std::move(name), std::move(target), 0777};
}
Entry hardlink(std::string name, std::string target) {
  return {Entry::Kind::hardlink, std::move(name), std::move(target), 0644};
}
Entry unusualEntry(Entry::Kind kind, std::string name) {
  return {kind, std::move(name), {}, 0644};
}

// Writes the entries exactly as given: the writer neither screens nor cleans names.
bool writeArchive(const fs::path& path, Format format, const std::vector<Entry>& entries) {
  // archive_write_free frees the writer on every return, including the early false ones.
  std::unique_ptr<struct archive, decltype(&archive_write_free)> writer(archive_write_new(), archive_write_free);
  struct archive* w = writer.get();
  bool set = false;
  switch (format) {
    case Format::tarGz:
      // Releases are restricted pax tar through one gzip filter; tarGzGz stacks a second gzip on
      // top of the first.
      set = archive_write_set_format_pax_restricted(w) == ARCHIVE_OK && archive_write_add_filter_gzip(w) == ARCHIVE_OK;
      break;
    case Format::zip:
      set = archive_write_set_format_zip(w) == ARCHIVE_OK;
      break;
    case Format::tar:
      set = archive_write_set_format_pax_restricted(w) == ARCHIVE_OK;
      break;
    case Format::tarBz2:
      set = archive_write_set_format_pax_restricted(w) == ARCHIVE_OK && archive_write_add_filter_bzip2(w) == ARCHIVE_OK;
      break;
    case Format::cpioGz:
      set = archive_write_set_format_cpio(w) == ARCHIVE_OK && archive_write_add_filter_gzip(w) == ARCHIVE_OK;
      break;
    case Format::tarGzGz:
      set = archive_write_set_format_pax_restricted(w) == ARCHIVE_OK &&
            archive_write_add_filter_gzip(w) == ARCHIVE_OK && archive_write_add_filter_gzip(w) == ARCHIVE_OK;
      break;
  }
  // If the format or a filter cannot be set up, this returns false before any file is made.
  if (!set) return false;
  if (archive_write_open_filename(writer.get(), path.c_str()) != ARCHIVE_OK) return false;
  for (const auto& e : entries) {
    std::unique_ptr<struct archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), archive_entry_free);
    archive_entry_set_pathname(entry.get(), e.name.c_str());
    archive_entry_set_perm(entry.get(), e.perm);
    // A fixed modification time keeps the written headers the same from run to run.
    archive_entry_set_mtime(entry.get(), 1700000000, 0);
    switch (e.kind) {
      case Entry::Kind::file:
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(e.content.size()));
        break;
      case Entry::Kind::folder:
        archive_entry_set_filetype(entry.get(), AE_IFDIR);
        archive_entry_set_size(entry.get(), 0);  // The cpio writer needs a size on every entry.
        break;
      case Entry::Kind::symlink:
        archive_entry_set_filetype(entry.get(), AE_IFLNK);
        archive_entry_set_symlink(entry.get(), e.content.c_str());
        break;
      case Entry::Kind::hardlink:
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_hardlink(entry.get(), e.content.c_str());
        // A hard link is written as a regular entry with a link name and no data of its own.
        archive_entry_set_size(entry.get(), 0);
        break;
      case Entry::Kind::fifo:
        archive_entry_set_filetype(entry.get(), AE_IFIFO);
        break;
      case Entry::Kind::charDevice:
        archive_entry_set_filetype(entry.get(), AE_IFCHR);
        // Device entries carry only a device number in their header; writing them creates no
        // device node.
        archive_entry_set_rdev(entry.get(), makedev(1, 3));
        break;
      case Entry::Kind::blockDevice:
        archive_entry_set_filetype(entry.get(), AE_IFBLK);
        archive_entry_set_rdev(entry.get(), makedev(7, 0));
        break;
    }
    if (archive_write_header(writer.get(), entry.get()) != ARCHIVE_OK) return false;
    // Data follows the header only for files with content. A short write counts as failure, for
    // example when 600 bytes are asked for and fewer are written.
    if (e.kind == Entry::Kind::file && !e.content.empty() &&
        archive_write_data(writer.get(), e.content.data(), e.content.size()) !=
            static_cast<la_ssize_t>(e.content.size())) {
      return false;
    }
  }
  // Closing flushes the compressed stream, and an archive whose close fails is reported as not
  // written.
  return archive_write_close(writer.get()) == ARCHIVE_OK;
}

const std::string MANIFEST = R"({"identifier": "app.virirodad.Mascot", "version": "2.4.0"})";

// A temporary folder holding the archive, the destination to unpack into (not made
// yet) and, beside it, a sentinel folder that no archive may reach.
struct UnpackScene {
  // The members, declared below, are set up before this body runs. The sentinel folder is made
  // with keep.txt inside, while destination is only a name.
  UnpackScene() {
    fs::create_directory(sentinel);
    writeBytes(sentinel / "keep.txt", "untouched");
  }

  // Nothing was written beside the destination, the sentinel is as it was (its file
  // has gained no hard link either), and the destination is gone.
  void expectNothingLeft() const {
    // The temp folder must hold exactly the archive and the sentinel, so any stray file written
    // beside the destination shows up here.
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(temp.path())) names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{archive.filename().string(), "sentinel"}));
    std::set<std::string> sentinelNames;
    for (const auto& e : fs::directory_iterator(sentinel)) sentinelNames.insert(e.path().filename().string());
    EXPECT_EQ(sentinelNames, std::set<std::string>{"keep.txt"});
    EXPECT_EQ(readBytes(sentinel / "keep.txt"), "untouched");
    // A hard link made to keep.txt from anywhere would raise its link count above 1.
    EXPECT_EQ(fs::hard_link_count(sentinel / "keep.txt"), 1u);
    // symlink_status also catches a dangling link left where the destination was.
    EXPECT_FALSE(fs::exists(fs::symlink_status(destination)));
  }

  TempFolder temp;
  fs::path archive = temp.path() / "release";
  fs::path destination = temp.path() / "unpacked";
  fs::path sentinel = temp.path() / "sentinel";
};

mode_t modeOf(const fs::path& path) {
  // lstat describes a link itself rather than its target; 0 stands for a path that cannot be
  // examined.
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode;
}

// ---------------------------------------------------------------------------
// Unpacking.

TEST(UnpackReleaseArchive, UnpacksABundleWithPlainModesAndItsInnerLinks) {
  {
    UnpackScene scene;
    // The archive mixes a ./ entry, a ./-prefixed file, special bits on files and folders, and
    // links that stay inside the bundle.
    ASSERT_TRUE(writeArchive(scene.archive, Format::tarGz,
                             {
                                 folder("./"),
                                 folder("Viri.app/", 0700),
                                 file("Viri.app/manifest.json", MANIFEST),
                                 file("Viri.app/bin/viri", "#!/bin/sh\n", 04755),
                                 file("Viri.app/bin/helper", "#!/bin/sh\n", 02700),
                                 file("Viri.app/lib/libviri.so", "library", 0664),
                                 file("Viri.app/share/notes.txt", "notes", 01600),
                                 folder("Viri.app/share/empty", 01777),
                                 symlink("Viri.app/lib/libviri.so.1", "libviri.so"),
                                 symlink("Viri.app/bin/shared", "../share"),
                                 file("./Viri.app/share/deep/x.txt", "deep"),
                             }));
    const auto result = unpackReleaseArchive(scene.archive, scene.destination);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_TRUE(result.error.empty());

    const auto app = scene.destination / "Viri.app";
    // The destination, made by the unpacking, is open to its owner only.
    EXPECT_EQ(modeOf(scene.destination) & 07777, 0700u);
    // Modes are normalised: any executable bit gives 0755, other files get 0644, folders get 0755,
    // and special bits are dropped. For example, helper, written as 02700, becomes 0755, and
    // notes.txt, written as 01600, becomes 0644. share/deep has no entry of its own and still gets
    // 0755.
    const std::map<std::string, mode_t> modes = {
        {"", S_IFDIR | 0755},
        {"manifest.json", S_IFREG | 0644},
        {"bin/viri", S_IFREG | 0755},
        {"bin/helper", S_IFREG | 0755},
        {"lib/libviri.so", S_IFREG | 0644},
        {"share/notes.txt", S_IFREG | 0644},
        {"share/empty", S_IFDIR | 0755},
        {"share/deep/x.txt", S_IFREG | 0644},
    };
    for (const auto& [name, mode] : modes) EXPECT_EQ(modeOf(app / name), mode) << name;
    EXPECT_EQ(readBytes(app / "bin/viri"), "#!/bin/sh\n");
    // Inner links stay links with their targets exactly as written, and they resolve inside the
    // bundle to the file and folder they name.
    EXPECT_EQ(fs::read_symlink(app / "lib/libviri.so.1"), "libviri.so");
    EXPECT_EQ(readBytes(app / "lib/libviri.so.1"), "library");
    EXPECT_EQ(fs::read_symlink(app / "bin/shared"), "../share");
    EXPECT_EQ(readBytes(app / "bin/shared/notes.txt"), "notes");

    // The unpacked tree yields the bundle, and its manifest yields MANIFEST's identifier and
    // version.
    const auto bundle = findTopLevelBundle(scene.destination);
    ASSERT_TRUE(bundle.has_value());
    const auto manifest = readBundleManifest(*bundle);
    ASSERT_TRUE(manifest.has_value());
    EXPECT_EQ(manifest->identifier, "app.virirodad.Mascot");
    EXPECT_EQ(manifest->version, "2.4.0");
  }
}

TEST(UnpackReleaseArchive, RefusesEntriesThatReachOutsideOrAreNotPlainFiles) {
  // Every archive starts with harmless entries, so the refusal also has to take
  // back what was already written.
  const auto outsideFile = [](const UnpackScene& s) { return (s.sentinel / "pwned").string(); };
  const auto keptFile = [](const UnpackScene& s) { return (s.sentinel / "keep.txt").string(); };
  using Kind = Entry::Kind;
  const struct {
    const char* label;
    Format format;
    std::function<std::vector<Entry>(const UnpackScene&)> entries;
  } cases[] = {
      {"name climbing out", Format::tarGz, [](auto&) { return std::vector{file("../sentinel/pwned", "x")}; }},
      {"name climbing out of the bundle", Format::tarGz,
       [](auto&) { return std::vector{file("Viri.app/../../sentinel/pwned", "x")}; }},
      {"name climbing and coming back", Format::tarGz,
       [](auto&) { return std::vector{file("Viri.app/../Viri.app/x", "x")}; }},
      {"absolute name", Format::tarGz, [&](auto& s) { return std::vector{file(outsideFile(s), "x")}; }},
      {"link to a system file", Format::tarGz,
       [](auto&) { return std::vector{symlink("Viri.app/passwd", "/etc/passwd")}; }},
      {"link from the bundle to the unpack folder", Format::tarGz,
       [](auto&) { return std::vector{symlink("Viri.app/x", "..")}; }},
      {"link from the bundle into a folder beside it", Format::tarGz,
       [](auto&) {
         // The link's target lies inside the destination but outside the bundle, and that is
         // refused as well.
         return std::vector{folder("Other"), file("Other/y", "y"), symlink("Viri.app/x", "../Other/y")};
       }},
      {"link at the top level", Format::tarGz, [](auto&) { return std::vector{symlink("Link.app", "Viri.app")}; }},
      {"link climbing out, then a file through it", Format::tarGz,
       [](auto&) {
         // On its own the link would point into the sentinel; the file after it would be written
         // there through the link.
         return std::vector{symlink("Viri.app/out", "../../sentinel"), file("Viri.app/out/pwned", "x")};
       }},
      {"link climbing out through another link", Format::tarGz,
       [](auto&) {
         // up names the destination folder, so up/../sentinel climbs one level further and reaches
         // the sentinel.
         return std::vector{symlink("Viri.app/up", ".."), symlink("Viri.app/escape", "up/../sentinel")};
       }},
      {"link leaving the bundle through another link", Format::tarGz,
       [](auto&) {
         // lib/up names the bundle, so lib/up/.. names the destination, one level outside the
         // bundle.
         return std::vector{folder("Viri.app/lib"), symlink("Viri.app/lib/up", ".."),
                            symlink("Viri.app/escape", "lib/up/..")};
       }},
      {"file written through an inner link", Format::tarGz,
       [](auto&) {
         // lib points to share, which is inside the bundle, yet writing a file through lib is
         // still refused.
         return std::vector{folder("Viri.app/share"), symlink("Viri.app/lib", "share"), file("Viri.app/lib/x", "x")};
       }},
      {"hard link inside", Format::tarGz,
       [](auto&) { return std::vector{hardlink("Viri.app/copy", "Viri.app/manifest.json")}; }},
      {"hard link to a file outside", Format::tarGz,
       [&](auto& s) { return std::vector{hardlink("Viri.app/copy", keptFile(s))}; }},
      {"FIFO", Format::tarGz, [](auto&) { return std::vector{unusualEntry(Kind::fifo, "Viri.app/pipe")}; }},
      {"character device", Format::tarGz,
       [](auto&) { return std::vector{unusualEntry(Kind::charDevice, "Viri.app/null")}; }},
      {"block device", Format::tarGz,
       [](auto&) { return std::vector{unusualEntry(Kind::blockDevice, "Viri.app/disk")}; }},
      {"same name twice", Format::tarGz,
       [](auto&) { return std::vector{file("Viri.app/manifest.json", R"({"identifier": "other"})")}; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    UnpackScene scene;
    std::vector<Entry> entries = {folder("Viri.app"), file("Viri.app/manifest.json", MANIFEST),
                                  file("Viri.app/bin/viri", "#!/bin/sh\n", 0755)};
    // The case's own entries follow the three common ones; the last case adds a second
    // manifest.json.
    for (auto& e : c.entries(scene)) entries.push_back(std::move(e));
    ASSERT_TRUE(writeArchive(scene.archive, c.format, entries));
    const auto result = unpackReleaseArchive(scene.archive, scene.destination);
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.error.empty());
    // After each case the temp folder holds only the archive and an untouched sentinel.
    scene.expectNothingLeft();
  }
}

TEST(UnpackReleaseArchive, RefusesDamagedArchives) {
  {
    UnpackScene scene;
    // 256 KiB of noise puts most of the archive's length in that one file, so the halved archive
    // ends inside its data.
    ASSERT_TRUE(writeArchive(scene.archive, Format::tarGz,
                             {folder("Viri.app"), file("Viri.app/manifest.json", MANIFEST),
                              file("Viri.app/lib/big.so", noise(256 * 1024))}));
    const auto whole = readBytes(scene.archive);
    writeBytes(scene.archive, whole.substr(0, whole.size() / 2));
    EXPECT_FALSE(unpackReleaseArchive(scene.archive, scene.destination).ok);
    scene.expectNothingLeft();
  }
  UnpackScene scene;
  // 4096 bytes of noise carry no archive header at all.
  writeBytes(scene.archive, noise(4096));
  EXPECT_FALSE(unpackReleaseArchive(scene.archive, scene.destination).ok) << "not an archive";
  scene.expectNothingLeft();
}

// Only a gzip-compressed tar is read: every other reader of the archive library is
// code a hostile file could reach.
TEST(UnpackReleaseArchive, ReadsOnlyGzipCompressedTar) {
  const std::vector<Entry> entries = {folder("Viri.app"), file("Viri.app/manifest.json", MANIFEST)};
  // Each of these formats holds the same entries, yet each is refused and leaves nothing behind.
  for (const auto format : {Format::zip, Format::tar, Format::tarBz2, Format::cpioGz, Format::tarGzGz}) {
    SCOPED_TRACE(formatName(format));
    UnpackScene scene;
    ASSERT_TRUE(writeArchive(scene.archive, format, entries));
    const auto result = unpackReleaseArchive(scene.archive, scene.destination);
    EXPECT_FALSE(result.ok);
    scene.expectNothingLeft();
  }
  UnpackScene scene;
  ASSERT_TRUE(writeArchive(scene.archive, Format::tarGz, entries));
  // The same entries as tar.gz are accepted, so the refusals above come from the format alone.
  EXPECT_TRUE(unpackReleaseArchive(scene.archive, scene.destination).ok) << "the same entries as a release archive";
}

// The unpacking reads the descriptor it is given: what is at the path afterwards
// does not matter.
TEST(UnpackReleaseArchive, UnpacksTheOpenFileNotWhatIsAtItsPathLater) {
  UnpackScene scene;
  ASSERT_TRUE(
      writeArchive(scene.archive, Format::tarGz, {folder("Viri.app"), file("Viri.app/manifest.json", MANIFEST)}));
  // The descriptor is opened before the file at the path is replaced.
  const int fd = ::open(scene.archive.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const auto swapped = scene.temp.path() / "swapped";
  ASSERT_TRUE(writeArchive(swapped, Format::tarGz, {folder("Evil.app"), file("Evil.app/manifest.json", MANIFEST)}));
  // rename puts a different archive at the path, while fd still refers to the first file.
  fs::rename(swapped, scene.archive);
  // The fd overload unpacks what the descriptor refers to, so Viri.app appears and Evil.app does
  // not.
  const auto result = unpackReleaseArchive(fd, scene.destination);
  ::close(fd);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_TRUE(fs::exists(scene.destination / "Viri.app" / "manifest.json"));
  EXPECT_FALSE(fs::exists(scene.destination / "Evil.app"));
}

TEST(UnpackReleaseArchive, KeepsToTheEntryAndSizeLimits) {
  // Three entries holding 600 + 400 = 1000 bytes in all.
  const std::vector<Entry> entries = {folder("Viri.app"), file("Viri.app/a", std::string(600, 'a')),
                                      file("Viri.app/b", std::string(400, 'b'))};
  const struct {
    const char* label;
    UnpackLimits limits;
    std::vector<Entry> entries;
    bool ok;
  } cases[] = {
      {"entries at the limit", {3, 1000}, entries, true},
      {"one entry over", {2, 1000}, entries, false},
      {"one byte over in total", {3, 999}, entries, false},
      {"one file over on its own", {3, 1000}, {file("Viri.app/a", std::string(1001, 'a'))}, false},
  };
  // As the labels show, UnpackLimits takes the entry count first and the total bytes second. {3,
  // 1000} fits exactly, {2, 1000} allows one entry too few, and {3, 999} one byte too few. A
  // single 1001-byte file exceeds the total on its own.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    UnpackScene scene;
    ASSERT_TRUE(writeArchive(scene.archive, Format::tarGz, c.entries));
    const auto result = unpackReleaseArchive(scene.archive, scene.destination, c.limits);
    EXPECT_EQ(result.ok, c.ok) << result.error;
    // A successful case leaves the destination in place, so only failures are checked for
    // leftovers.
    if (!c.ok) scene.expectNothingLeft();
  }
}

TEST(UnpackReleaseArchive, UsesOnlyAnEmptyRealFolderAndEmptiesItOnFailure) {
  UnpackScene scene;
  ASSERT_TRUE(
      writeArchive(scene.archive, Format::tarGz, {folder("Viri.app"), file("Viri.app/manifest.json", MANIFEST)}));

  // A folder with something in it is not unpacked into, and keeps what it has.
  fs::create_directory(scene.destination);
  writeBytes(scene.destination / "mine.txt", "mine");
  EXPECT_FALSE(unpackReleaseArchive(scene.archive, scene.destination).ok);
  EXPECT_EQ(readBytes(scene.destination / "mine.txt"), "mine");
  fs::remove(scene.destination / "mine.txt");

  // A link in the destination's place is not followed.
  const auto linked = scene.temp.path() / "linked";
  // linked is a link to the sentinel folder; unpacking through it would put Viri.app into the
  // sentinel.
  fs::create_directory_symlink(scene.sentinel, linked);
  EXPECT_FALSE(unpackReleaseArchive(scene.archive, linked).ok);
  EXPECT_FALSE(fs::exists(scene.sentinel / "Viri.app"));
  fs::remove(linked);

  // An empty folder made by the caller is used, and on failure it stays, empty.
  EXPECT_TRUE(unpackReleaseArchive(scene.archive, scene.destination).ok);
  EXPECT_TRUE(fs::exists(scene.destination / "Viri.app/manifest.json"));
  fs::remove_all(scene.destination / "Viri.app");
  // This archive's climbing entry comes after its Viri.app folder, so the failure happens after
  // something was written.
  ASSERT_TRUE(writeArchive(scene.archive, Format::tarGz, {folder("Viri.app"), file("../sentinel/pwned", "x")}));
  EXPECT_FALSE(unpackReleaseArchive(scene.archive, scene.destination).ok);
  // A destination the caller made stays in place, empty, instead of being removed.
  EXPECT_TRUE(fs::is_directory(scene.destination));
  EXPECT_TRUE(fs::is_empty(scene.destination));
  // Once it is removed by hand, the scene is back to only the archive and the sentinel.
  fs::remove(scene.destination);
  scene.expectNothingLeft();

  // A destination whose parent is missing is not made with its parents.
  EXPECT_FALSE(unpackReleaseArchive(scene.archive, scene.temp.path() / "no/such/folder").ok);
  EXPECT_FALSE(fs::exists(scene.temp.path() / "no"));
}

// ---------------------------------------------------------------------------
// Finding the bundle.

TEST(FindTopLevelBundle, PicksTheFirstRealAppFolderByName) {
  // "d:" a folder, "f:" a file, "l:name>target" a symbolic link.
  const struct {
    const char* label;
    std::vector<std::string> layout;
    std::optional<std::string> expected;
  } cases[] = {
      {"two bundles", {"d:b.app", "d:a.app"}, "a.app"},
      {"ending in another case", {"d:X.App", "d:z.app", "d:A.APP"}, "z.app"},
      {"link to a bundle", {"l:a.app>zz.app", "d:zz.app"}, "zz.app"},
      {"link to a folder outside", {"l:y.app>/tmp"}, std::nullopt},
      {"file with the ending", {"f:a.app", "d:b.app"}, "b.app"},
      {"no bundle", {"d:notes", "d:.app", "d:x.app.old", "f:manifest.json"}, std::nullopt},
      {"nothing", {}, std::nullopt},
  };
  // The first bundle by sorted name wins, and the .app ending is matched by case, so X.App and
  // A.APP are passed over for z.app. A link is passed over for the real folder zz.app it points
  // to. A file named a.app, a bare .app and x.app.old are not bundles.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempFolder temp;
    for (const auto& item : c.layout) {
      // rest is the item after its two-character prefix. For a link it is split at >, so
      // l:a.app>zz.app makes a.app point to the relative target zz.app.
      const auto rest = item.substr(2);
      if (item[0] == 'd') fs::create_directory(temp.path() / rest);
      if (item[0] == 'f') writeBytes(temp.path() / rest, "x");
      if (item[0] == 'l') {
        const auto arrow = rest.find('>');
        fs::create_directory_symlink(rest.substr(arrow + 1), temp.path() / rest.substr(0, arrow));
      }
    }
    const auto found = findTopLevelBundle(temp.path());
    if (c.expected) {
      ASSERT_TRUE(found.has_value());
      EXPECT_EQ(*found, temp.path() / *c.expected);
    } else {
      // *found is streamed only when the expectation fails, and in that case found holds a path.
      EXPECT_FALSE(found.has_value()) << *found;
    }
  }
  // A folder that does not exist gives no bundle rather than an error.
  EXPECT_FALSE(findTopLevelBundle("/tmp/viri-no-such-folder-for-bundles").has_value());
}

// ---------------------------------------------------------------------------
// Reading the manifest.

TEST(ReadBundleManifest, ReadsOnlyAnObjectWithAnIdentifier) {
  // Only a JSON object with a non-empty string identifier gives a manifest. A version that is not
  // a string becomes empty, and extra keys are ignored. A file over 64 KiB is refused even when
  // its JSON is valid.
  const struct {
    const char* label;
    std::string text;
    std::optional<BundleManifest> expected;
  } cases[] = {
      {"identifier and version", R"({"identifier": "app.a", "version": "1.2.3", "extra": [1]})",
       BundleManifest{"app.a", "1.2.3"}},
      {"no version", R"({"identifier": "app.a"})", BundleManifest{"app.a", ""}},
      {"version as a number", R"({"identifier": "app.a", "version": 2})", BundleManifest{"app.a", ""}},
      {"no identifier", R"({"version": "1.0"})", std::nullopt},
      {"empty identifier", R"({"identifier": ""})", std::nullopt},
      {"identifier as a number", R"({"identifier": 7})", std::nullopt},
      {"identifier as null", R"({"identifier": null})", std::nullopt},
      {"an array", R"([{"identifier": "app.a"}])", std::nullopt},
      {"a string", R"("app.a")", std::nullopt},
      {"invalid JSON", R"({"identifier": "app.a",)", std::nullopt},
      {"empty file", "", std::nullopt},
      {"larger than 64 KiB", R"({"identifier": "app.a", "pad": ")" + std::string(64 * 1024, 'p') + R"("})",
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempFolder temp;
    writeBytes(temp.path() / "manifest.json", c.text);
    const auto manifest = readBundleManifest(temp.path());
    // Presence must match first, so the field checks run only on a manifest the case expects.
    ASSERT_EQ(manifest.has_value(), c.expected.has_value());
    if (manifest) {
      EXPECT_EQ(manifest->identifier, c.expected->identifier);
      EXPECT_EQ(manifest->version, c.expected->version);
    }
  }
}

TEST(ReadBundleManifest, RefusesALinkedMissingOrFolderManifest) {
  TempFolder temp;
  const auto bundle = temp.path() / "Viri.app";
  fs::create_directory(bundle);
  writeBytes(temp.path() / "elsewhere.json", MANIFEST);
  // With no manifest.json the read fails; after that, a link to a good manifest and a folder in
  // its place fail too.
  EXPECT_FALSE(readBundleManifest(bundle).has_value()) << "missing";
  fs::create_symlink(temp.path() / "elsewhere.json", bundle / "manifest.json");
  EXPECT_FALSE(readBundleManifest(bundle).has_value()) << "a link to a good manifest";
  fs::remove(bundle / "manifest.json");
  fs::create_directory(bundle / "manifest.json");
  EXPECT_FALSE(readBundleManifest(bundle).has_value()) << "a folder";
}

// ---------------------------------------------------------------------------
// The streamed digest and the signed statement.

std::string sha256Hex(const std::string& bytes) {
  // Hashes the whole string in one call and writes two lower-case hex digits per byte, so 32 bytes
  // give 64 characters.
  unsigned char hash[32];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), hash, &size, EVP_sha256(), nullptr);
  std::string out;
  for (unsigned int i = 0; i < size; ++i) {
    static constexpr char HEX[] = "0123456789abcdef";
    out += HEX[hash[i] >> 4];
    out += HEX[hash[i] & 0xF];
  }
  return out;
}

TEST(DigestOfFile, HashesTheWholeFileInBlocksWithinItsBound) {
  TempFolder temp;
  const auto path = temp.path() / "archive";
  const struct {
    const char* label;
    std::string bytes;
  } cases[] = {{"empty", ""}, {"abc", "abc"}, {"several blocks and a part", noise(3 * 64 * 1024 + 17)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    writeBytes(path, c.bytes);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ::lseek(fd, 5, SEEK_SET);  // The digest covers the file from its start whatever the offset.
    // The bound is the exact size, which must pass; a bound one byte short must fail, so the bound
    // is the most it will read.
    const auto digest = digestOfFile(fd, c.bytes.size());
    // An empty file is skipped here because size - 1 would wrap around to the largest size_t.
    if (!c.bytes.empty()) {
      EXPECT_FALSE(digestOfFile(fd, c.bytes.size() - 1)) << "one byte over the bound";
    }
    ::close(fd);
    ASSERT_TRUE(digest);
    EXPECT_EQ(digest->length, c.bytes.size());
    EXPECT_EQ(digest->sha256, sha256Hex(c.bytes));
  }
  // Checks the helper itself against the well-known SHA-256 value of abc.
  EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// A statement file as the signing script writes it.
std::string statementFile(const TestKey& key, const std::string& identifier, const std::string& version,
                          const std::string& archiveBytes) {
  // The signed line is compact JSON with identifier, version, length and sha256 in that order. The
  // second line is the base64 signature of exactly that line, without its line end.
  const std::string line = R"({"identifier":")" + identifier + R"(","version":")" + version + R"(","length":)" +
                           std::to_string(archiveBytes.size()) + R"(,"sha256":")" + sha256Hex(archiveBytes) + "\"}";
  return line + "\n" + toBase64(key.sign(line)) + "\n";
}

TEST(ReleaseStatement, OnlyTheReleaseKeysSignatureOfTheExactLineCounts) {
  TestKey key;
  TestKey otherKey;
  ASSERT_TRUE(key.valid() && otherKey.valid());
  TempFolder temp;
  const auto path = temp.path() / "r.release";
  LinuxBundleInstaller installer(key.publicBase64());
  // "archive bytes" is 13 characters, the length the statement must report.
  const auto good = statementFile(key, "app.virirodad.Mascot", "2.0", "archive bytes");
  writeBytes(path, good);
  const auto statement = installer.readSignedStatement(path);
  ASSERT_TRUE(statement);
  EXPECT_EQ(statement->identifier, "app.virirodad.Mascot");
  EXPECT_EQ(statement->version, "2.0");
  EXPECT_EQ(statement->length, 13u);
  EXPECT_EQ(statement->sha256, sha256Hex("archive bytes"));

  std::string replayed = good;
  // Replaces the version in the signed line and leaves the old signature below it.
  replayed.replace(replayed.find("\"2.0\""), 5, "\"9.0\"");
  const struct {
    const char* label;
    std::string text;
  } cases[] = {
      {"signed by another key", statementFile(otherKey, "app.virirodad.Mascot", "2.0", "archive bytes")},
      {"version changed after signing", replayed},
      {"no signature", good.substr(0, good.find('\n') + 1)},
  };
  for (const auto& c : cases) {
    writeBytes(path, c.text);
    EXPECT_FALSE(installer.readSignedStatement(path)) << c.label;
  }
  fs::remove(path);
  // The statement path becomes a link to a good statement, and the reader does not accept it.
  fs::create_symlink(temp.path() / "elsewhere", path);
  writeBytes(temp.path() / "elsewhere", good);
  EXPECT_FALSE(installer.readSignedStatement(path)) << "a link";
}

// ---------------------------------------------------------------------------
// The release signing script.

std::string quoted(const fs::path& path) {
  // Single quotes keep the spaces in the temporary folder's name together in the shell command.
  return "'" + path.string() + "'";
}

TEST(SignReleaseScript, WritesAStatementAndASignatureThatOnlyItsKeyVerifies) {
  TempFolder temp;
  const std::string script = quoted(fs::path(VIRI_SOURCE_DIR) / "scripts/sign-release.sh");
  const auto key = temp.path() / "release key.pem";
  const auto printed = temp.path() / "public.txt";
  const auto archive = temp.path() / "viri release.tar.gz";
  ASSERT_TRUE(writeArchive(archive, Format::tarGz,
                           {folder("./"), folder("./Virirodad.app"), file("./Virirodad.app/manifest.json", MANIFEST),
                            file("./Virirodad.app/lib/big.so", noise(300 * 1024))}));

  // --new-key writes the private key to a path with a space in it and prints the public key, which
  // lands in public.txt.
  ASSERT_EQ(std::system(("bash " + script + " --new-key " + quoted(key) + " > " + quoted(printed)).c_str()), 0);
  // The new key file is readable and writable by its owner only.
  EXPECT_EQ(modeOf(key) & 07777, 0600u);
  const auto publicKey = readBytes(printed);
  // Signing writes the .sig and .release files beside the archive.
  ASSERT_EQ(std::system(("bash " + script + " " + quoted(key) + " " + quoted(archive)).c_str()), 0);

  // The detached signature that programs without statements check: one line of
  // base64, 88 characters and its end.
  const auto signature = readBytes(archive.string() + ".sig");
  // A 64-byte signature in base64 is 88 characters, and one line end makes 89.
  EXPECT_EQ(signature.size(), 89u);
  EXPECT_EQ(signature.find('\n'), 88u);
  // The public key is used as printed, line end included.
  EXPECT_TRUE(verifyReleaseSignature(archive, signature, publicKey));
  TestKey otherKey;
  EXPECT_FALSE(verifyReleaseSignature(archive, signature, otherKey.publicBase64()));

  // The statement names the bundle inside and the archive's exact bytes.
  const auto statement = LinuxBundleInstaller(publicKey).readSignedStatement(archive.string() + ".release");
  ASSERT_TRUE(statement);
  EXPECT_EQ(statement->identifier, "app.virirodad.Mascot");
  EXPECT_EQ(statement->version, "2.4.0");
  EXPECT_EQ(statement->length, fs::file_size(archive));
  EXPECT_EQ(statement->sha256, sha256Hex(readBytes(archive)));
  // The same statement fails under the public key of another pair.
  EXPECT_FALSE(LinuxBundleInstaller(otherKey.publicBase64()).readSignedStatement(archive.string() + ".release"));

  // A second key is never written over the first.
  const auto keyBytes = readBytes(key);
  // A second --new-key at the same path must fail and leave the key file exactly as it was.
  EXPECT_NE(std::system(("bash " + script + " --new-key " + quoted(key) + " > /dev/null 2>&1").c_str()), 0);
  EXPECT_EQ(readBytes(key), keyBytes);
}

// ---------------------------------------------------------------------------
// The installer: which bundle runs, what a release must be to be installed, and
// the swap script with the program's own folder exchange.

void writeBundle(const fs::path& bundle, const std::string& identifier, const std::string& version) {
  // A bundle with an empty bin folder, a manifest, and a version file that the tests read to tell
  // bundles apart.
  fs::create_directories(bundle / "bin");
  writeBytes(bundle / "manifest.json", R"({"identifier":")" + identifier + R"(","version":")" + version + "\"}");
  writeBytes(bundle / "version", version);
}

TEST(BundleInstaller, KnowsTheBundleItRunsFrom) {
  TempFolder temp;
  writeBundle(temp.path() / "Virirodad.app", "app.virirodad.Mascot", "1.0");
  fs::create_directories(temp.path() / "Plain.app" / "bin");
  // The executable need not exist; the bundle is the folder above bin, provided it has a manifest.
  const auto found = bundleOfExecutable(temp.path() / "Virirodad.app" / "bin" / "virirodad");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->identifier, "app.virirodad.Mascot");
  EXPECT_EQ(found->version, "1.0");
  EXPECT_EQ(found->path, temp.path() / "Virirodad.app");
  EXPECT_FALSE(bundleOfExecutable(temp.path() / "Plain.app" / "bin" / "virirodad")) << "no manifest";
  EXPECT_FALSE(bundleOfExecutable("/usr/bin/virirodad")) << "a package manager's install";
  EXPECT_FALSE(bundleOfExecutable(temp.path() / "Virirodad.app" / "virirodad")) << "not in bin/";
}

std::vector<Entry> release(const std::string& version, const std::string& identifier = "app.virirodad.Mascot") {
  // The manifest and a program in bin, with no folder entries, so the unpacking makes the folders
  // itself.
  return {file("Virirodad.app/manifest.json", R"({"identifier":")" + identifier + R"(","version":")" + version + "\"}"),
          file("Virirodad.app/bin/virirodad", "#!/bin/sh\n", 0755)};
}

// The running program is 1.0 and the feed offers 2.0: only a release that is this
// program at exactly 2.0, and whose archive its statement or its signature vouches
// for, is unpacked and handed over.
TEST(BundleInstaller, PreparesOnlyTheOfferedNewerReleaseOfThisProgram) {
  TestKey key;
  TestKey otherKey;
  ASSERT_TRUE(key.valid() && otherKey.valid());
  // How the archive is vouched for: a .sig file signed by the release key, signed by another key,
  // or empty; or a statement that matches, or differs in digest or length.
  enum class Proof { signature, otherSignature, none, statement, statementOfOtherBytes, statementOfOtherLength };
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    Proof proof;
    bool installs;
  };
  const std::vector<Case> cases = {
      {"a signed release", release("2.0"), Proof::signature, true},
      {"a release with its statement", release("2.0"), Proof::statement, true},
      {"unsigned", release("2.0"), Proof::none, false},
      {"signed by another key", release("2.0"), Proof::otherSignature, false},
      {"an older signed release offered as 2.0", release("0.9"), Proof::signature, false},
      {"a signed release of the running version", release("1.0"), Proof::signature, false},
      {"a signed release other than the one offered", release("2.1"), Proof::signature, false},
      {"an older release with a statement offered as 2.0", release("0.9"), Proof::statement, false},
      {"a statement of other bytes", release("2.0"), Proof::statementOfOtherBytes, false},
      {"a statement of another length", release("2.0"), Proof::statementOfOtherLength, false},
      {"another program", release("2.0", "org.other.App"), Proof::signature, false},
      {"no program in it", {file("Virirodad.app/manifest.json", release("2.0")[0].content)}, Proof::signature, false},
      {"the program is a link",
       {file("Virirodad.app/manifest.json", release("2.0")[0].content), folder("Virirodad.app/bin"),
        file("Virirodad.app/bin/real", "#!/bin/sh\n", 0755), symlink("Virirodad.app/bin/virirodad", "real")},
       Proof::signature,
       false},
      {"no bundle in it", {file("Virirodad/manifest.json", release("2.0")[0].content)}, Proof::signature, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp;
    // Named update.zip though written as tar.gz, so the file name decides nothing.
    const auto archive = temp.path() / "update.zip";
    ASSERT_TRUE(writeArchive(archive, Format::tarGz, c.entries));
    const auto bytes = readBytes(archive);
    ReleaseToPrepare toPrepare;
    toPrepare.archive = archive;
    toPrepare.unpackTo = temp.path() / "new";
    // The expectation is this program's identifier, the offered version, then the running version.
    toPrepare.expected = {"app.virirodad.Mascot", "2.0", "1.0"};
    const auto digest = sha256Hex(bytes);
    switch (c.proof) {
      case Proof::signature:
      case Proof::otherSignature:
      case Proof::none:
        // The .sig file holds base64 of a signature by the release key, by the other key, or
        // nothing at all.
        writeBytes(temp.path() / "update.zip.sig", c.proof == Proof::signature        ? toBase64(key.sign(bytes))
                                                   : c.proof == Proof::otherSignature ? toBase64(otherKey.sign(bytes))
                                                                                      : "");
        toPrepare.signature = temp.path() / "update.zip.sig";
        break;
      case Proof::statement:
        toPrepare.statement = ReleaseStatement{"app.virirodad.Mascot", "2.0", bytes.size(), digest};
        break;
      case Proof::statementOfOtherBytes:
        // The length is right, but the digest is that of the archive with one byte more.
        toPrepare.statement = ReleaseStatement{"app.virirodad.Mascot", "2.0", bytes.size(), sha256Hex(bytes + "x")};
        break;
      case Proof::statementOfOtherLength:
        // The digest is right, but the length is one byte too long.
        toPrepare.statement = ReleaseStatement{"app.virirodad.Mascot", "2.0", bytes.size() + 1, digest};
        break;
    }
    // prepareNow runs the whole check and unpacking on the calling thread and returns the bundle
    // path or nothing.
    const auto answer = LinuxBundleInstaller::prepareNow(toPrepare, key.publicBase64());
    EXPECT_EQ(answer.has_value(), c.installs);
    if (c.installs) {
      EXPECT_EQ(*answer, temp.path() / "new" / "Virirodad.app");
    }
    // A proven archive may be refused after unpacking, so only unproven archives are checked for
    // an absent new folder.
    if (c.proof != Proof::signature && c.proof != Proof::statement) {
      EXPECT_FALSE(fs::exists(temp.path() / "new")) << "nothing of an unproven archive is unpacked";
    }
  }
}

TEST(BundleInstaller, PreparesOnItsOwnThreadAndAnswersOnTheMainLoop) {
  TestKey key;
  TempFolder temp;
  const auto archive = temp.path() / "update.zip";
  ASSERT_TRUE(writeArchive(archive, Format::tarGz, release("2.0")));
  writeBytes(temp.path() / "update.zip.sig", toBase64(key.sign(readBytes(archive))));
  LinuxBundleInstaller installer(key.publicBase64());
  // The outer optional tells whether the callback ran at all; the inner one holds its answer.
  std::optional<std::optional<fs::path>> answer;
  installer.prepare({archive,
                     temp.path() / "new",
                     std::nullopt,
                     temp.path() / "update.zip.sig",
                     {"app.virirodad.Mascot", "2.0", "1.0"}},
                    [&](std::optional<fs::path> bundle) { answer = bundle; });
  EXPECT_FALSE(answer) << "answered before the main loop ran";
  // Each iteration may block until an event arrives, so 2000 iterations bound the wait.
  for (int i = 0; i < 2000 && !answer; ++i) g_main_context_iteration(nullptr, TRUE);
  ASSERT_TRUE(answer) << "no answer";
  EXPECT_EQ(*answer, temp.path() / "new" / "Virirodad.app");
}

// As an ordinary user: the check is about who runs the program, and root may write
// anywhere.
TEST(BundleInstaller, CanReplaceOnlyABundleTheUserMayWriteInAFolderTheUserMayWrite) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  constexpr uid_t NOBODY = 65534;
  TempFolder temp;
  // Owner has full access and group and others may read and traverse, so NOBODY can reach the
  // folders underneath.
  fs::permissions(temp.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
  const auto mine = temp.path() / "mine";
  const auto theirs = temp.path() / "theirs";
  for (const auto& folder : {mine, theirs}) {
    fs::create_directory(folder);
    writeBundle(folder / "Virirodad.app", "app.virirodad.Mascot", "1.0");
  }
  // NOBODY owns both mine and the bundle in it, so it may write both.
  ASSERT_EQ(::chown(mine.c_str(), NOBODY, NOBODY), 0);
  ASSERT_EQ(::chown((mine / "Virirodad.app").c_str(), NOBODY, NOBODY), 0);
  // A bundle of the user's own in a folder the user may not write.
  ASSERT_EQ(::chown((theirs / "Virirodad.app").c_str(), NOBODY, NOBODY), 0);
  // The child drops to NOBODY, group first, because after setuid it could no longer change its
  // group. It exits 0 when canReplace agrees, 1 when it refuses, and 2 when the drop fails; -1
  // means it did not exit normally.
  const auto asNobody = [](const fs::path& bundle) {
    const pid_t child = ::fork();
    if (child == 0) {
      if (::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0) ::_exit(2);
      ::_exit(LinuxBundleInstaller("").canReplace(bundle) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(asNobody(mine / "Virirodad.app"), 0);
  EXPECT_EQ(asNobody(theirs / "Virirodad.app"), 1);
  EXPECT_TRUE(LinuxBundleInstaller("").canReplace(theirs / "Virirodad.app")) << "root may, which is why the child";
}

TEST(BundleInstaller, RemovesOnlyThisUsersStaleWorkFoldersThatNoSwapUses) {
  TempFolder temp;
  const auto tmp = temp.path();
  // Work folders share the qen-update- prefix. other-folder, reached only through a link with that
  // prefix, must survive.
  const auto stale = tmp / "qen-update-1";
  const auto current = tmp / "qen-update-2";
  const auto swapping = tmp / "qen-update-3";
  const auto swapGone = tmp / "qen-update-4";
  const auto other = tmp / "other-folder";
  const auto linked = tmp / "qen-update-link";
  const auto downloading = tmp / "qen-update-6";
  for (const auto& folder : {stale, current, swapping, swapGone, other, downloading}) {
    fs::create_directory(folder);
    writeBytes(folder / "update.zip", "archive");
  }
  // An install in progress in another of this user's sessions holds its folder locked.
  const int held = ::open(downloading.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int locked = ::flock(held, LOCK_EX | LOCK_NB);
  ASSERT_EQ(locked, 0);
  // swap.pid names this running process, so the folder is in use.
  writeBytes(swapping / "swap.pid", std::to_string(::getpid()) + "\n");
  // swap.pid names 999999, which the test expects to belong to no running process.
  writeBytes(swapGone / "swap.pid", "999999\n");
  fs::create_directory_symlink(other, linked);
  writeBytes(tmp / "qen-update-file", "a file");
  std::optional<fs::path> foreign;
  // Only root can give a folder to another owner, so that case runs only as root.
  if (::geteuid() == 0) {
    foreign = tmp / "qen-update-5";
    fs::create_directory(*foreign);
    ASSERT_EQ(::chown(foreign->c_str(), 65534, 65534), 0);
  }

  // current is passed so that it stays, whatever its state.
  removeStaleWorkFolders(tmp, current);
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_FALSE(fs::exists(swapGone)) << "its swap is over";
  EXPECT_TRUE(fs::exists(current / "update.zip")) << "the swap that started this program";
  EXPECT_TRUE(fs::exists(swapping / "update.zip")) << "a swap still runs in it";
  EXPECT_TRUE(fs::exists(downloading / "update.zip")) << "an install still downloads into it";
  ::close(held);
  EXPECT_TRUE(fs::is_symlink(linked));
  EXPECT_TRUE(fs::exists(other / "update.zip")) << "a link is not followed";
  EXPECT_TRUE(fs::exists(tmp / "qen-update-file"));
  if (foreign) {
    EXPECT_TRUE(fs::exists(*foreign)) << "another user's folder";
  }
}

// The exchange by renames, for file systems without the atomic one: it removes
// nothing, whatever is at the names it uses.
TEST(ExchangeFolders, ByRenamesSwapsWithoutTouchingTheUsersFoldersAndUndoesAFailure) {
  TempFolder temp;
  // a holds 2.0 under the work-folder name, b holds the installed 1.0, and a user's own
  // Virirodad.app.old lies beside them.
  const auto a = temp.path() / "Virirodad.app.qen-update-x";
  const auto b = temp.path() / "Virirodad.app";
  writeBundle(a, "app.virirodad.Mascot", "2.0");
  writeBundle(b, "app.virirodad.Mascot", "1.0");
  writeBundle(temp.path() / "Virirodad.app.old", "mine", "0.1");

  // After the exchange, each name holds the other's bundle.
  ASSERT_TRUE(exchangeFoldersByRenames(a, b));
  EXPECT_EQ(readBytes(b / "version"), "2.0");
  EXPECT_EQ(readBytes(a / "version"), "1.0");
  EXPECT_EQ(readBytes(temp.path() / "Virirodad.app.old" / "version"), "0.1") << "the user's own .old stays";

  // Something already at the aside name is not replaced.
  writeBundle(fs::path(a.string() + ".aside"), "mine", "0.2");
  EXPECT_FALSE(exchangeFoldersByRenames(a, b));
  EXPECT_EQ(readBytes(b / "version"), "2.0");
  EXPECT_EQ(readBytes(a.string() + ".aside/version"), "0.2");
  fs::remove_all(a.string() + ".aside");

  // A failed step is undone: b keeps its bundle.
  EXPECT_FALSE(exchangeFoldersByRenames(temp.path() / "missing", b));
  EXPECT_EQ(readBytes(b / "version"), "2.0");
  EXPECT_FALSE(fs::exists(temp.path() / "missing.aside"));

  // The atomic exchange, where the file system has it.
  ASSERT_TRUE(exchangeFolders(a, b));
  EXPECT_EQ(readBytes(b / "version"), "1.0");
  EXPECT_EQ(readBytes(a / "version"), "2.0");
}

// The swap script stopped after each of its lines, as a kill would stop it, and
// then run again whole, as the next install would: the installed path always
// holds a whole bundle, and the second run completes the swap.
TEST(BundleSwap, AKillAtAnyStepLeavesAWholeBundle) {
  const std::string script(SWAP_SCRIPT);
  // One run per line end of the script, each run stopping after that many lines.
  const auto lines = std::count(script.begin(), script.end(), '\n');
  for (long stop = 1; stop <= lines; ++stop) {
    SCOPED_TRACE("stopped after line " + std::to_string(stop));
    TempFolder temp;
    const auto target = temp.path() / "Virirodad.app";
    const auto work = temp.path() / "qen-update-work";
    const auto fresh = work / "new" / "Virirodad.app";
    writeBundle(target, "app.virirodad.Mascot", "1.0");
    writeBundle(fresh, "app.virirodad.Mascot", "2.0");
    // The installed 1.0 program forwards --exchange-folders to the real program and otherwise just
    // exits 0, which the start check below needs.
    writeBytes(target / "bin" / "virirodad", "#!/bin/sh\nif [ \"$1\" = --exchange-folders ]; then exec '" +
                                                 std::string(VIRI_PROGRAM) + "' \"$@\"; fi\nexit 0\n");
    fs::permissions(target / "bin" / "virirodad", fs::perms::owner_all);
    // The new bundle's program: the real one for the exchange; otherwise it notes
    // that it was started and tells the swap that it runs.
    writeBytes(fresh / "bin" / "virirodad", "#!/bin/sh\nif [ \"$1\" = --exchange-folders ]; then exec '" +
                                                std::string(VIRI_PROGRAM) +
                                                "' \"$@\"; fi\necho started > \"$(dirname \"$0\")/../started\"\n"
                                                "[ -z \"$VIRI_UPDATE_STARTED\" ] || : > \"$VIRI_UPDATE_STARTED\"\n");
    fs::permissions(fresh / "bin" / "virirodad", fs::perms::owner_all);
    std::size_t at = 0;
    // Each find moves past one more line end. For stop = 1, at lands just past the first newline,
    // and cut.sh holds only the first line.
    for (long i = 0; i < stop; ++i) at = script.find('\n', at) + 1;
    writeBytes(work / "cut.sh", script.substr(0, at));
    writeBytes(temp.path() / "swap.sh", script);
    // The script gets the number 999999, the installed path, the new bundle, the work folder and a
    // note path, in that order.
    const std::string args =
        " 999999 " + quoted(target) + " " + quoted(fresh) + " " + quoted(work) + " " + quoted(temp.path() / "note");
    // The cut run's exit status is ignored because it may stop anywhere.
    std::system(("/bin/sh " + quoted(work / "cut.sh") + args + " 2>/dev/null").c_str());
    const auto version = readBytes(target / "version");
    // Wherever the run stopped, the installed path holds one of the two versions.
    EXPECT_TRUE(version == "1.0" || version == "2.0") << "the installed path holds " << version;
    EXPECT_TRUE(readBundleManifest(target)) << "the installed bundle is whole";
    // The installed program must start and exit 0, so the bundle at that path works.
    EXPECT_EQ(std::system(quoted(target / "bin" / "virirodad").c_str()), 0) << "the installed program does not start";
    if (!fs::exists(fresh)) continue;  // The work folder went: the swap ran to its end.
    // A full run must now complete, leaving 2.0 installed, no old copy beside it and no note.
    ASSERT_EQ(std::system(("/bin/sh " + quoted(temp.path() / "swap.sh") + args).c_str()), 0);
    EXPECT_EQ(readBytes(target / "version"), "2.0");
    EXPECT_FALSE(fs::exists(temp.path() / "Virirodad.app.qen-update-work")) << "the old copy is removed";
    EXPECT_FALSE(fs::exists(temp.path() / "note")) << "the swap succeeded";
  }
}

}  // namespace
}  // namespace viri
