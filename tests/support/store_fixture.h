// Builds a store on fakes in virtual time, with its own folders for the developer
// copy and the user configuration, and the repository's translation tables.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

#include "app/real_store.h"
#include "core/virtual_scheduler.h"
#include "fake_web_engine.h"

namespace viri::test {

// Stands in for speech: speak only records the text and voice and never sets `speaking`, so a test
// sets it itself; stop counts each call and clears `speaking`.
class FakeSynthesizer final : public SpeechSynthesizer {
 public:
  [[nodiscard]] bool isSpeaking() const override { return speaking; }
  [[nodiscard]] std::vector<SystemVoice> voices() const override { return installed; }
  void speak(const std::string& text, const std::optional<SystemVoice>& voice) override {
    spoken.emplace_back(text, voice);
  }
  void stop() override {
    ++stops;
    speaking = false;
  }
  bool speaking = false;
  std::vector<SystemVoice> installed;
  std::vector<std::pair<std::string, std::optional<SystemVoice>>> spoken;
  int stops = 0;
};

// Keeps each question open until the test answers it.
class FakeAlerts final : public Alerts {
 public:
  // Each question is recorded in `asked` as message, informative text, confirm label and cancel
  // label, in that order, and its answer waits in `open` until the test calls reply.
  void confirm(const std::string& message, const std::string& informative, const std::string& confirmLabel,
               const std::string& cancelLabel, std::function<void(bool)> answer) override {
    asked.push_back({message, informative, confirmLabel, cancelLabel});
    open.push_back(std::move(answer));
  }
  // Answers the oldest open question.
  void reply(bool confirmed) {
    auto answer = std::move(open.front());
    open.pop_front();
    answer(confirmed);
  }
  std::vector<std::vector<std::string>> asked;
  std::deque<std::function<void(bool)>> open;
};

class FakeHttpClient final : public HttpClient {
 public:
  struct Post {
    std::string url;
    Json body;
    double timeout;
  };
  // The body is parsed back into Json, so tests compare posted content by structure rather than by
  // exact text.
  void postJson(const std::string& url, const std::string& body, double timeoutSeconds) override {
    posts.push_back({url, Json::parse(body), timeoutSeconds});
  }
  struct Get {
    std::string url;
    HttpHeaders headers;
    double timeout;
    std::function<void(HttpResponse)> done;
  };
  // The request is only recorded; the caller hears nothing until the test calls the stored `done`
  // of that entry in `gets`.
  void get(const std::string& url, const HttpHeaders& headers, double timeoutSeconds,
           std::function<void(HttpResponse)> done) override {
    gets.push_back({url, headers, timeoutSeconds, std::move(done)});
  }
  struct Download {
    std::string url;
    std::filesystem::path destination;
    std::size_t maxBytes;
    std::function<void(HttpDownload)> done;
  };
  // Held like get: the download never finishes until the test calls `done` itself.
  void download(const std::string& url, const std::filesystem::path& destination, std::size_t maxBytes,
                std::function<void(HttpDownload)> done) override {
    downloads.push_back({url, destination, maxBytes, std::move(done)});
  }
  // Copies of the posts sent to exactly this address, in the order they were sent.
  [[nodiscard]] std::vector<Post> to(const std::string& url) const {
    std::vector<Post> out;
    for (const auto& p : posts) {
      if (p.url == url) out.push_back(p);
    }
    return out;
  }
  std::vector<Post> posts;
  std::vector<Get> gets;
  std::vector<Download> downloads;
};

class TempDir {
 public:
  TempDir() {
    // mkdtemp fills in the trailing characters of the pattern in place, which is why it needs the
    // writable buffer of `pattern` rather than a temporary.
    std::string pattern = (std::filesystem::temp_directory_path() / "viri-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // The error_code form keeps the destructor from throwing; a folder that cannot be removed is
  // left behind without notice.
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::string readText(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Missing parent folders are made first; binary mode writes CRLF and other bytes unchanged, and an
// existing file is replaced.
inline void writeText(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Runs the rest of a scope as an ordinary user (nobody) when the tests run as root,
// who reads and writes everything, so that permission checks apply. The folder is
// handed to that user first. As an ordinary user already, it does nothing.
class OrdinaryUser {
 public:
  static constexpr uid_t NOBODY = 65534;
  explicit OrdinaryUser(const std::filesystem::path& handOver) {
    // The folder is given away while still root, since only root may change owners; lchown changes
    // links themselves, not their targets, and failures are ignored.
    if (::geteuid() != 0) return;
    std::error_code ec;
    (void)!::chown(handOver.c_str(), NOBODY, NOBODY);
    for (const auto& e : std::filesystem::recursive_directory_iterator(handOver, ec)) {
      (void)!::lchown(e.path().c_str(), NOBODY, NOBODY);
    }
    // The group is dropped before the user, because once the effective user is no longer root the
    // group can no longer be changed; `active_` is set only when both succeed, so the destructor
    // restores only then.
    active_ = ::setegid(NOBODY) == 0 && ::seteuid(NOBODY) == 0;
  }
  OrdinaryUser(const OrdinaryUser&) = delete;
  OrdinaryUser& operator=(const OrdinaryUser&) = delete;
  // Root is taken back as user first, which then allows the group to be restored.
  ~OrdinaryUser() {
    if (!active_) return;
    (void)!::seteuid(0);
    (void)!::setegid(0);
  }

 private:
  bool active_ = false;
};

class StoreFixture : public ::testing::Test {
 protected:
  // Virtual time moves only when a test advances it, so delayed answers from the fake engine come
  // exactly when the test says.
  std::shared_ptr<VirtualScheduler> scheduler = std::make_shared<VirtualScheduler>();
  TempDir temp;
  // Members start in declaration order, so `temp` must come before every path built from it.
  std::filesystem::path devDir = temp.path() / "dev";
  std::filesystem::path userConfigDir = temp.path() / "config";
  std::filesystem::path devFile = devDir / "local-config.json";
  // The program's own data folder; a release (no development directory) keeps its
  // files there.
  std::filesystem::path dataDir = temp.path() / "data";
  std::filesystem::path userFile = userConfigDir / "QENVirirodad" / "config.json";
  std::filesystem::path autostartFile = userConfigDir / "autostart" / "app.virirodad.Mascot.desktop";
  std::shared_ptr<FakeWebEngine> engine = std::make_shared<FakeWebEngine>();
  std::shared_ptr<FakeSynthesizer> synthesizer = std::make_shared<FakeSynthesizer>();
  std::shared_ptr<FakeAlerts> alerts = std::make_shared<FakeAlerts>();
  std::shared_ptr<FakeHttpClient> http = std::make_shared<FakeHttpClient>();
  std::vector<std::string> preferred = {"en-US"};
  // The preferred languages are read through the lambda, so a test can change `preferred` after
  // the tables are built.
  L10n l10n{{{VIRI_SOURCE_I18N_DIR}, [this] { return preferred; }}};
  std::shared_ptr<RealVirirodadStore> store;

  // Only the developer and data folders are made here; the user configuration folder is left for
  // the store or the test to create.
  StoreFixture() {
    std::filesystem::create_directories(devDir);
    std::filesystem::create_directories(dataDir);
    engine->scheduler = scheduler.get();
  }

  // The loopback check always reports the port as already ours; `startNow` is passed on to create
  // unchanged.
  void startStore(bool startNow = true) {
    StoreEnvironment env;
    env.scheduler = scheduler;
    env.webEngine = engine;
    env.synthesizer = synthesizer;
    env.alerts = alerts;
    env.http = http;
    env.loopbackListener = [](std::uint16_t) { return PortListener::ours; };
    env.l10n = &l10n;
    env.devDir = devDir;
    env.dataDir = dataDir;
    env.userConfigDir = userConfigDir;
    env.hostName = "bench";
    env.autostartFile = autostartFile;
    env.executable = "/opt/V.app/bin/virirodad";
    store = RealVirirodadStore::create(std::move(env), startNow);
  }
  // Valid only after the store has asked the engine for a web view; before that `engine->view` is
  // empty.
  FakeWebView& view() { return *engine->view; }

  // Starts the store and lets the start-up work (first probe, lock, page load) settle.
  void startAndSettle() {
    startStore();
    // After 0.2 seconds of virtual time, every waiting script is answered with an empty result;
    // the loop re-checks because an answer can start further scripts.
    scheduler->advanceBy(0.2);
    while (!view().pendingScripts.empty()) view().answerScript({});
  }
};

}  // namespace viri::test
