// Kills a saving process at random moments and counts what a start then finds:
// the configuration file must always be one whole save, old or new, and the
// temporary files of interrupted saves must all be cleaned up.
//   viri_save_kill_bench [kills]
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>

#include "config/local_config.h"
#include "core/file_util.h"

namespace {

using viri::decodeConfig;
using viri::encodeConfig;
using viri::makeDefaultConfig;

// Saves two different records in turn, as fast as the disk allows, until killed.
[[noreturn]] void saveForever(const std::filesystem::path& file) {
  auto a = makeDefaultConfig("2026-01-01T00:00:00Z");
  auto b = a;
  b.dotAgentName = std::string(4096, 'b');
  const auto bytesA = *encodeConfig(a);
  const auto bytesB = *encodeConfig(b);
  for (unsigned i = 0;; ++i) viri::atomicWriteFile(file, i % 2 ? bytesB : bytesA);
}

}  // namespace

int main(int argc, char** argv) {
  const int kills = argc > 1 ? std::atoi(argv[1]) : 200;
  char pattern[] = "/tmp/viri-save-kill-XXXXXX";
  const std::filesystem::path dir = ::mkdtemp(pattern);
  const auto file = dir / "config.json";
  std::mt19937 rng{std::random_device{}()};
  std::uniform_int_distribution<int> delayMicros(200, 20000);
  int missing = 0;
  int corrupt = 0;
  int staleFound = 0;
  int staleLeft = 0;
  for (int i = 0; i < kills; ++i) {
    const pid_t child = ::fork();
    if (child == 0) saveForever(file);
    std::this_thread::sleep_for(std::chrono::microseconds(delayMicros(rng)));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // What the program does at start: clean up, then read the file.
    staleFound += viri::removeStaleTemporaryFiles(dir, {"config.json"});
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
      if (e.path() != file) ++staleLeft;
    }
    const auto text = viri::readFileLimited(file, 8u << 20);
    if (!text) {
      ++missing;
    } else if (!decodeConfig(*text)) {
      ++corrupt;
    }
  }
  std::filesystem::remove_all(dir);
  std::printf("save kills: %d kills, %d missing, %d corrupt, %d interrupted temporary files removed, %d left\n", kills,
              missing, corrupt, staleFound, staleLeft);
  return missing + corrupt + staleLeft == 0 ? 0 : 1;
}
