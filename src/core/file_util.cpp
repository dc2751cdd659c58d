#include "core/file_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <random>
#include <utility>

namespace viri {

namespace {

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

std::string format(std::chrono::system_clock::time_point when, const char* pattern) {
  const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::time_point_cast<std::chrono::seconds>(when));
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  const auto len = std::strftime(buf, sizeof buf, pattern, &tm);
  return {buf, len};
}

}  // namespace

std::optional<std::string> readFileLimited(const std::filesystem::path& path, std::size_t maxBytes) {
  // O_NONBLOCK keeps a FIFO from blocking the open; it is then refused as not regular.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (static_cast<std::size_t>(st.st_size) > maxBytes) return std::nullopt;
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
      return std::nullopt;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > maxBytes) return std::nullopt;
  out.resize(got);
  return out;
}

namespace {

// The file a path names once symbolic links are followed, also when the last
// link dangles (the file is then created there). No value for a loop of links.
std::optional<std::filesystem::path> linkTarget(std::filesystem::path path) {
  constexpr int MAX_LINKS = 40;  // As the kernel allows.
  for (int i = 0; i <= MAX_LINKS; ++i) {
    std::error_code ec;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec))) return path;
    auto next = std::filesystem::read_symlink(path, ec);
    if (ec) return std::nullopt;
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  return std::nullopt;
}

}  // namespace

bool atomicWriteFile(const std::filesystem::path& link, std::string_view bytes) {
  const auto target = linkTarget(link);
  if (!target) return false;
  const auto& path = *target;
  struct stat existing {};
  const bool exists = ::stat(path.c_str(), &existing) == 0;
  const auto dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  thread_local std::mt19937_64 rng{std::random_device{}()};
  const auto tmp = dir / ("." + path.filename().string() + ".tmp-" + std::to_string(rng() % 1'000'000'000));
  {
    Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (fd.get() < 0) return false;
    const bool keptMode = !exists || ::fchmod(fd.get(), existing.st_mode & 07777) == 0;
    if (!keptMode || !writeAll(fd.get(), bytes) || ::fsync(fd.get()) != 0 || !fd.close()) {
      ::unlink(tmp.c_str());
      return false;
    }
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  Fd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dirFd.get() >= 0) ::fsync(dirFd.get());
  return true;
}

std::string formatIso8601(std::chrono::system_clock::time_point when) {
  return format(when, "%Y-%m-%dT%H:%M:%SZ");
}

std::string formatCompactTimestamp(std::chrono::system_clock::time_point when) {
  return format(when, "%Y%m%dT%H%M%SZ");
}

}  // namespace viri
