#include "platform/page_memory_guard.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>

namespace viri {
namespace {

// The whole of a small /proc file, or nothing when the process has gone.
std::optional<std::string> readProcFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[4096];
  ssize_t n = 0;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0 && text.size() < (1U << 20)) text.append(buffer, n);
  ::close(fd);
  if (n < 0) return std::nullopt;
  return text;
}

// The engine's page processes are named after their executable, cut to the
// kernel's 15 characters.
constexpr std::string_view PAGE_PROCESS_NAME = "WebKitWebProces";

}  // namespace

std::optional<long> residentAnonymousMB(std::string_view status) {
  constexpr std::string_view key = "\nRssAnon:";
  const auto at = status.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  auto rest = status.substr(at + key.size());
  rest.remove_prefix(std::min(rest.find_first_not_of(" \t"), rest.size()));
  long kilobytes = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), kilobytes);
  if (error != std::errc() || end == rest.data()) return std::nullopt;
  return kilobytes / 1024;
}

std::optional<long> newestProcessNumber(std::string_view loadavg) {
  // "0.00 0.01 0.05 1/123 4567": the last field.
  const auto space = loadavg.find_last_of(' ');
  if (space == std::string_view::npos) return std::nullopt;
  auto field = loadavg.substr(space + 1);
  while (!field.empty() && (field.back() == '\n' || field.back() == ' ')) field.remove_suffix(1);
  long number = 0;
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), number);
  if (error != std::errc() || end != field.data() + field.size() || number <= 0) return std::nullopt;
  return number;
}

std::vector<pid_t> pageProcessesBelow(pid_t root) {
  std::vector<pid_t> found;
  std::vector<pid_t> queue{root};
  // Bounded, so that a table that changes under the walk cannot keep it going.
  for (std::size_t i = 0; i < queue.size() && i < 4096; ++i) {
    const std::string proc = "/proc/" + std::to_string(queue[i]);
    if (i > 0) {
      const auto name = readProcFile(proc + "/comm");
      if (name && std::string_view(*name).substr(0, PAGE_PROCESS_NAME.size()) == PAGE_PROCESS_NAME) {
        found.push_back(queue[i]);
        continue;
      }
    }
    GDir* tasks = g_dir_open((proc + "/task").c_str(), 0, nullptr);
    if (!tasks) continue;
    while (const char* task = g_dir_read_name(tasks)) {
      const auto children = readProcFile(proc + "/task/" + task + "/children");
      if (!children) continue;
      const char* p = children->data();
      const char* end = p + children->size();
      while (p < end) {
        pid_t child = 0;
        const auto [next, error] = std::from_chars(p, end, child);
        if (error == std::errc()) queue.push_back(child);
        p = next + 1;
      }
    }
    g_dir_close(tasks);
  }
  return found;
}

PageMemoryGuard::PageMemoryGuard(unsigned limitMB, unsigned periodSeconds) : limitMB_(limitMB) {
  // Whole seconds let GLib wake this together with the program's other
  // second-based timers.
  timer_ = g_timeout_add_seconds(
      periodSeconds,
      +[](gpointer self) -> gboolean {
        static_cast<PageMemoryGuard*>(self)->check();
        return G_SOURCE_CONTINUE;
      },
      this);
}

PageMemoryGuard::~PageMemoryGuard() {
  if (timer_) g_source_remove(timer_);
}

int PageMemoryGuard::check() {
  // Read before the walk: a process made during it makes the next check walk again.
  const auto loadavg = readProcFile("/proc/loadavg");
  const auto newest = loadavg ? newestProcessNumber(*loadavg) : std::nullopt;
  bool walk = !newest || newest != newestAtWalk_;
  std::vector<std::optional<std::string>> statuses;
  for (;;) {
    if (walk) {
      pages_ = pageProcessesBelow(::getpid());
      newestAtWalk_ = newest;
    }
    statuses.clear();
    for (pid_t pid : pages_) statuses.push_back(readProcFile("/proc/" + std::to_string(pid) + "/status"));
    const bool gone = std::find(statuses.begin(), statuses.end(), std::nullopt) != statuses.end();
    // A page process found earlier has gone: the numbers found with it are read anew.
    if (!gone || walk) break;
    walk = true;
  }
  int ended = 0;
  for (std::size_t i = 0; i < pages_.size(); ++i) {
    const auto megabytes = statuses[i] ? residentAnonymousMB(*statuses[i]) : std::nullopt;
    if (!megabytes || *megabytes <= static_cast<long>(limitMB_)) continue;
    std::fprintf(stderr, "page memory: a page process held %ld MB, over its limit of %u MB; ending it\n", *megabytes,
                 limitMB_);
    if (::kill(pages_[i], SIGKILL) == 0) ++ended;
  }
  return ended;
}

}  // namespace viri
