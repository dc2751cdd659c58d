/*
 * Bounded reads and atomic replacement of files on POSIX descriptors, plus UTC timestamps. Reads
 * open without blocking, check the open descriptor with fstat, and read up to one byte past the
 * limit to catch growth. Writes go through replaceWith: a temporary beside the target is filled,
 * synced and renamed over it, then the folder is synced; removeStaleTemporaryFiles recognises
 * leftovers by the temporary name pattern. Descriptors are held in Fd, so early returns close
 * them.
 */
#include "core/file_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <random>
#include <utility>

namespace viri {

Fd openReadOnlyNoLinks(const std::filesystem::path& path) {
  // O_NOFOLLOW makes the open fail when the last path component is a symbolic link; on failure the
  // Fd holds -1.
  return Fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
}

namespace {

// write may take fewer bytes than asked; the loop writes the rest, retries on EINTR and fails on
// any other error.
bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Cut to whole seconds and formatted in UTC; 32 bytes hold both patterns (at most 20 characters
// with a four-digit year), and strftime returns 0 if the text does not fit, giving an empty
// string.
std::string format(std::chrono::system_clock::time_point when, const char* pattern) {
  const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::time_point_cast<std::chrono::seconds>(when));
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  const auto len = std::strftime(buf, sizeof buf, pattern, &tm);
  return {buf, len};
}

}  // namespace

FileRead readFileChecked(const std::filesystem::path& path, const ReadRules& rules) {
  // O_NONBLOCK keeps a FIFO from blocking the open; it is then refused as not regular.
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
  if (rules.noLinks) flags |= O_NOFOLLOW;
  Fd fd(::open(path.c_str(), flags));
  if (fd.get() < 0) {
    // ENOTDIR means a component along the path is not a folder, so nothing can be at the path.
    if (errno == ENOENT || errno == ENOTDIR) return {ReadStatus::missing, {}};
    // With noLinks, a symbolic link as the last component makes the open fail with ELOOP.
    if (errno == ELOOP) return {ReadStatus::notRegular, {}};
    return {ReadStatus::unreadable, {}};
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return {ReadStatus::unreadable, {}};
  if (!S_ISREG(st.st_mode)) return {ReadStatus::notRegular, {}};
  // Ownership is compared with the effective user id.
  if (rules.ownOnly && st.st_uid != ::geteuid()) return {ReadStatus::foreign, {}};
  const std::size_t maxBytes = rules.maxBytes;
  // The fstat size refuses an oversized file before any byte is read.
  if (static_cast<std::size_t>(st.st_size) > maxBytes) return {ReadStatus::tooLarge, {}};
  std::string out;
  out.resize(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  while (true) {
    if (got == out.size()) {
      // The file may have grown since fstat; read on, within the limit.
      if (out.size() >= maxBytes + 1) break;
      out.resize(std::min(maxBytes + 1, out.size() + 4096));
    }
    const ssize_t n = ::read(fd.get(), out.data() + got, out.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return {ReadStatus::unreadable, {}};
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > maxBytes) return {ReadStatus::tooLarge, {}};
  // Shrinks to what was read, for a file that shrank since fstat.
  out.resize(got);
  return {ReadStatus::ok, std::move(out)};
}

std::optional<std::string> readFileLimited(const std::filesystem::path& path, std::size_t maxBytes) {
  // Only the size limit applies: links are followed, any owner is accepted, and every status other
  // than ok gives no value.
  auto read = readFileChecked(path, {maxBytes});
  if (read.status != ReadStatus::ok) return std::nullopt;
  return std::move(read.text);
}

namespace {

// The file a path names once symbolic links are followed, also when the last
// link dangles (the file is then created there). No value for a loop of links.
std::optional<std::filesystem::path> linkTarget(std::filesystem::path path) {
  constexpr int MAX_LINKS = 40;  // As the kernel allows.
  for (int i = 0; i <= MAX_LINKS; ++i) {
    std::error_code ec;
    // A path that does not exist is not a symlink, so a dangling last link ends the walk at its
    // target.
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec))) return path;
    auto next = std::filesystem::read_symlink(path, ec);
    if (ec) return std::nullopt;
    // A relative link target is resolved against the folder holding the link.
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  return std::nullopt;
}

constexpr std::string_view TMP_MARK = ".tmp-";

std::filesystem::path temporaryBeside(const std::filesystem::path& path) {
  const auto dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  thread_local std::mt19937_64 rng{std::random_device{}()};
  // Gives ".<name>.tmp-<digits>" in the target's folder, so rename stays within one file system;
  // the number is below 10^9, and O_EXCL in replaceWith fails on a clash instead of reusing a
  // file.
  return dir / ("." + path.filename().string() + std::string(TMP_MARK) + std::to_string(rng() % 1'000'000'000));
}

// Writes a temporary file with `fill`, then renames it over `path` and flushes the
// folder. Nothing is left behind on failure.
template <class Fill>
bool replaceWith(const std::filesystem::path& path, mode_t createMode, std::optional<mode_t> forceMode, Fill fill) {
  const auto tmp = temporaryBeside(path);
  {
    Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, createMode));
    if (fd.get() < 0) return false;
    // createMode is reduced by the umask, so forceMode is set with fchmod; without forceMode the
    // reduced createMode stays.
    const bool moded = !forceMode || ::fchmod(fd.get(), *forceMode) == 0;
    // fsync comes before close and rename so the contents are on disk before the name points at
    // them.
    if (!moded || !fill(fd.get()) || ::fsync(fd.get()) != 0 || !fd.close()) {
      ::unlink(tmp.c_str());
      return false;
    }
  }
  // rename swaps the target in one step: a reader sees the old file or the new one.
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  const auto dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  Fd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The folder fsync makes the rename durable; if it fails the write still counts, the file being
  // in place.
  if (dirFd.get() >= 0) ::fsync(dirFd.get());
  return true;
}

}  // namespace

bool atomicWriteFile(const std::filesystem::path& path, std::string_view bytes, FileAccess access) {
  auto fill = [bytes](int fd) { return writeAll(fd, bytes); };
  // The private write targets the path itself, so a link there is replaced rather than followed,
  // and always forces 0600.
  if (access == FileAccess::privateToUser) return replaceWith(path, 0600, mode_t{0600}, fill);
  const auto target = linkTarget(path);
  if (!target) return false;
  struct stat existing {};
  std::optional<mode_t> keep;
  // The mask 07777 keeps the setuid, setgid and sticky bits with the permission bits; with no
  // existing file, keep stays empty and 0644 less the umask applies.
  if (::stat(target->c_str(), &existing) == 0) keep = existing.st_mode & 07777;
  return replaceWith(*target, 0644, keep, fill);
}

bool copyFileAtomically(const std::filesystem::path& from, const std::filesystem::path& to) {
  // O_NONBLOCK keeps a FIFO source from blocking the open; it is then refused as not regular.
  Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat st {};
  if (in.get() < 0 || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // No forced mode: the copy gets 0600 less the umask.
  return replaceWith(to, 0600, std::nullopt, [&in](int out) {
    char buffer[64 * 1024];
    while (true) {
      const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) return true;
      if (!writeAll(out, std::string_view(buffer, static_cast<std::size_t>(n)))) return false;
    }
  });
}

int removeStaleTemporaryFiles(const std::filesystem::path& folder, const std::vector<std::string>& fileNames) {
  int removed = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    // A name counts only as "." + a listed name + ".tmp-" followed by one or more digits, the
    // pattern temporaryBeside makes.
    const bool ours = std::any_of(fileNames.begin(), fileNames.end(), [&](const std::string& target) {
      const std::string prefix = "." + target + std::string(TMP_MARK);
      return name.size() > prefix.size() && name.starts_with(prefix) &&
             std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                         [](char c) { return c >= '0' && c <= '9'; });
    });
    struct stat st {};
    // lstat never follows a link; only regular files owned by this user go. A folder that cannot
    // be listed ends the loop at once, returning 0.
    if (!ours || ::lstat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
      continue;
    }
    if (::unlink(entry.path().c_str()) == 0) ++removed;
  }
  return removed;
}

std::string formatIso8601(std::chrono::system_clock::time_point when) {
  return format(when, "%Y-%m-%dT%H:%M:%SZ");
}

std::string formatCompactTimestamp(std::chrono::system_clock::time_point when) {
  return format(when, "%Y%m%dT%H%M%SZ");
}

}  // namespace viri
