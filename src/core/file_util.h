// Small file helpers on the standard library and POSIX. Reads are bounded so that a
// huge or endless file (a device, a FIFO) cannot stall the program; writes replace a
// file atomically so that a crash never leaves half a file behind.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace viri {

// An open file descriptor, closed when it goes; -1 holds nothing.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  [[nodiscard]] int get() const { return fd_; }
  bool close() { return ::close(std::exchange(fd_, -1)) == 0; }

 private:
  int fd_;
};

// Opens a file for reading only, never through a link.
Fd openReadOnlyNoLinks(const std::filesystem::path& path);

enum class ReadStatus {
  ok,
  missing,     // Nothing at the path.
  unreadable,  // It exists, but this user may not read it, or reading failed.
  notRegular,  // A folder, a device, a FIFO; with noLinks also a symbolic link.
  tooLarge,
  foreign,  // With ownOnly: a file of another user.
};

struct FileRead {
  ReadStatus status = ReadStatus::missing;
  std::string text;  // The contents when the status is ok.
};

struct ReadRules {
  std::size_t maxBytes = 0;
  bool noLinks = false;  // A symbolic link at the path is refused, not followed.
  bool ownOnly = false;  // Only a file owned by this user is read.
};

FileRead readFileChecked(const std::filesystem::path& path, const ReadRules& rules);

// No value when the path is not a readable regular file or is larger than maxBytes.
std::optional<std::string> readFileLimited(const std::filesystem::path& path, std::size_t maxBytes);

enum class FileAccess {
  // A symbolic link is written through to the file it names (as dotfile managers
  // link a configuration), and an existing file keeps its permission bits; a new
  // file gets 0644 less the umask.
  shared,
  // Readable by the user only (0600) from its first byte, and never written
  // through a link: a link in its place is replaced by the file.
  privateToUser,
};

// Writes to a temporary file beside the target, flushes it to disk, renames it over
// the target and flushes the folder. False on any failure; the old file then stays
// and no temporary file is left behind.
bool atomicWriteFile(const std::filesystem::path& path, std::string_view bytes, FileAccess access = FileAccess::shared);

// Copies a file to `to` the same way (private to the user): a copy that fails part
// way, on a full disk say, leaves nothing at `to`.
bool copyFileAtomically(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes what interrupted writes of the named files left in the folder: the
// temporary files atomicWriteFile makes beside them. Returns how many went.
int removeStaleTemporaryFiles(const std::filesystem::path& folder, const std::vector<std::string>& fileNames);

// "2026-01-31T09:05:00Z": UTC, whole seconds.
std::string formatIso8601(std::chrono::system_clock::time_point when);
// "20260131T090500Z", for file names.
std::string formatCompactTimestamp(std::chrono::system_clock::time_point when);

}  // namespace viri
