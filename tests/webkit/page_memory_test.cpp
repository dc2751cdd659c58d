// The page memory guard against stand-ins for page processes: children of this
// test named as the engine names its page processes, holding as much memory as
// each case needs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "platform/page_memory_guard.h"

namespace viri {
namespace {

long residentMB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return residentAnonymousMB("\n" + text).value_or(-1);
}

// A child named as a page process that holds `megabytes` MB of written memory.
// Only calls that are safe after fork() in a threaded program are made in it.
pid_t standInPage(long megabytes) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_NAME, "WebKitWebProcess");
    const std::size_t size = static_cast<std::size_t>(megabytes) << 20;
    void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory != MAP_FAILED) std::memset(memory, 7, size);
    for (;;) ::pause();
  }
  // Bounded: the child's memory is in place within a moment.
  for (int i = 0; i < 500 && residentMB(pid) < megabytes; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return pid;
}

int endAndReap(pid_t pid) {
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
}

TEST(PageMemoryGuard, EndsEveryPageProcessOverItsLimitEvenOnesMadeSinceTheLastCheck) {
  PageMemoryGuard guard(64, 3600);  // Checked by hand only.
  const pid_t small = standInPage(16);
  ASSERT_GE(residentMB(small), 16);
  EXPECT_EQ(guard.check(), 0);
  EXPECT_EQ(guard.check(), 0);

  // Made after the guard last looked for page processes.
  const pid_t big = standInPage(100);
  ASSERT_GE(residentMB(big), 100);
  EXPECT_EQ(guard.check(), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(big, &status, 0), big);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

  // One it knew has gone, and another has come in the meantime.
  EXPECT_EQ(endAndReap(small), SIGKILL);
  const pid_t later = standInPage(100);
  EXPECT_EQ(guard.check(), 1);
  EXPECT_EQ(endAndReap(later), SIGKILL);
  EXPECT_EQ(guard.check(), 0);
}

TEST(PageMemoryGuard, ReadsTheNewestProcessNumber) {
  EXPECT_EQ(newestProcessNumber("0.00 0.01 0.05 1/123 4567\n"), 4567);
  EXPECT_EQ(newestProcessNumber("0.00 0.01 0.05 1/123 45x7\n"), std::nullopt);
  EXPECT_EQ(newestProcessNumber(""), std::nullopt);
}

}  // namespace
}  // namespace viri
