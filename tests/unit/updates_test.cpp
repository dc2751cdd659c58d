#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "store_fixture.h"
#include "update/release_feed.h"
#include "update/updates.h"

namespace viri::test {
namespace {

TEST(ReleaseFeed, ComparesVersionsNumberByNumber) {
  struct Case {
    const char* a;
    const char* b;
    bool newer;
  };
  for (const auto& c : std::vector<Case>{{"1.10", "1.9", true},
                                         {"1.2", "1.2.0", false},
                                         {"1.2.0", "1.2", false},
                                         {"1.2.0.1", "1.2", true},
                                         {"2.0-beta", "1.9", true},
                                         {"1.0", "0", true},
                                         {"1.2-rc", "1.2", false},
                                         {"1..3", "1.2", true},
                                         {"+2", "1", true},
                                         {"-1", "0", false},
                                         {"0.0.1", "", true},
                                         {"", "", false},
                                         {"99999999999999999999", "1", false}}) {
    EXPECT_EQ(isVersion(c.a, c.b), c.newer) << c.a << " against " << c.b;
  }
}

TEST(ReleaseFeed, TakesTheFirstRowWithAVersionAndAValidAddress) {
  struct Case {
    std::optional<std::string> body;
    std::optional<std::string> version;
    std::string notes;
  };
  for (const auto& c : std::vector<Case>{
           {R"([{"version":"1.3","download_url":"https://x.test/a.tar.gz","release_notes":"Fixes"}])", "1.3", "Fixes"},
           {R"([{"version":"1.3","download_url":"https://x.test/a","release_notes":7},{"version":"9"}])", "1.3", ""},
           {R"([{"version":"1.3","download_url":"https://x.test/a"}])", "1.3", ""},
           {"[]", std::nullopt, ""},
           {std::nullopt, std::nullopt, ""},
           {"not json", std::nullopt, ""},
           {R"({"version":"1.3","download_url":"https://x.test/a"})", std::nullopt, ""},
           {R"([["1.3"]])", std::nullopt, ""},
           {R"([{"version":1.3,"download_url":"https://x.test/a"}])", std::nullopt, ""},
           {R"([{"version":"1.3","download_url":["https://x.test/a"]}])", std::nullopt, ""},
           {R"([{"version":"1.3","download_url":"not a url"}])", std::nullopt, ""},
           {R"([{"version":"1.3"}])", std::nullopt, ""}}) {
    const auto row = readReleaseFeed(c.body);
    ASSERT_EQ(row.has_value(), c.version.has_value()) << c.body.value_or("(no body)");
    if (row) {
      EXPECT_EQ(row->version, *c.version);
      EXPECT_EQ(row->notes, c.notes);
    }
  }
}

TEST(ReleaseFeed, DeploymentSettingsKeepTheirDefaultsForWhatIsMissing) {
  const auto defaults = parseDeploymentSettings("not json");
  EXPECT_EQ(defaults.releaseFeedKey, "zw_equsdoundpo_l5mgDxy6GlmVh1EvpkGOqa_pQOv8Ds4");
  EXPECT_FALSE(releaseFeedURL(defaults));
  const auto set = parseDeploymentSettings(R"({"releaseFeed":"https://feed.test/","releaseFeedKey":5})");
  EXPECT_EQ(set.releaseFeedKey, defaults.releaseFeedKey);
  EXPECT_EQ(releaseFeedURL(set),
            "https://feed.test/rest/v1/releases?select=version,download_url,release_notes&platform=eq.linux"
            "&channel=eq.stable&is_current=eq.true&paused=eq.false&limit=1");
  EXPECT_FALSE(releaseFeedURL(parseDeploymentSettings(R"({"releaseFeed":"feed.test"})")));
}

class FakeInstaller final : public BundleInstaller {
 public:
  [[nodiscard]] std::optional<RunningBundle> runningBundle() const override { return bundle; }
  std::optional<std::filesystem::path> makeWorkFolder() override {
    if (!canMakeWorkFolder) return std::nullopt;
    const auto work = root / ("work" + std::to_string(++folders));
    std::filesystem::create_directories(work);
    return work;
  }
  void prepare(const std::filesystem::path& archive, const std::filesystem::path& signature,
               const std::filesystem::path& unpackTo, const std::string& identifier,
               std::function<void(std::optional<std::filesystem::path>)> done) override {
    prepared.push_back({archive, signature, unpackTo, identifier});
    answer = std::move(done);
  }
  bool startDetached(const std::vector<std::string>& argv) override {
    started.push_back(argv);
    return canStart;
  }
  void quit() override { ++quits; }

  std::filesystem::path root;
  std::optional<RunningBundle> bundle;
  bool canMakeWorkFolder = true;
  bool canStart = true;
  int folders = 0;
  struct Prepared {
    std::filesystem::path archive, signature, unpackTo;
    std::string identifier;
  };
  std::vector<Prepared> prepared;
  std::function<void(std::optional<std::filesystem::path>)> answer;
  std::vector<std::vector<std::string>> started;
  int quits = 0;
};

class UpdatesTest : public ::testing::Test {
 public:
  VirtualScheduler scheduler;
  FakeHttpClient http;
  FakeInstaller installer;
  TempDir temp;
  Published<std::optional<std::string>> subtitle;
  SubtitleSlot subtitles{scheduler, subtitle};
  L10n l10n{{{VIRI_SOURCE_I18N_DIR}, [] { return std::vector<std::string>{"en-US"}; }}};
  Published<std::optional<AvailableUpdate>> available;
  Published<bool> updating{false};
  std::shared_ptr<Updates> updates;

  void make(DeploymentSettings settings = {"https://feed.test", "key_1", "cHVibGlj"}) {
    installer.root = temp.path();
    installer.bundle = RunningBundle{temp.path() / "Virirodad.app", "org.virirodad.app", "1.2.0"};
    l10n.setLanguage(std::nullopt);
    updates = std::make_shared<Updates>(scheduler, http, installer, subtitles, l10n, std::move(settings), "1.2.0", 4242,
                                        available, updating);
  }
  void answerFeed(const std::optional<std::string>& body) {
    ASSERT_FALSE(http.gets.empty());
    auto done = std::move(http.gets.back().done);
    done(body);
  }
  static std::string row(const std::string& version) {
    return R"([{"version":")" + version + R"(","download_url":"https://dl.test/r.tar.gz","release_notes":"n"}])";
  }
  // Lets the update be found, then starts the install.
  void findAndInstall() {
    updates->check(false);
    answerFeed(row("1.3"));
    updates->install();
  }
  void finishDownload(std::size_t index, int status, bool complete = true) {
    ASSERT_LT(index, http.downloads.size());
    auto done = std::move(http.downloads[index].done);
    done({complete, status});
  }
};

TEST_F(UpdatesTest, ChecksTwentySecondsAfterStartThenEverySixHours) {
  make();
  updates->start();
  scheduler.advanceBy(19.9);
  EXPECT_TRUE(http.gets.empty());
  scheduler.advanceBy(0.2);
  ASSERT_EQ(http.gets.size(), 1U);
  EXPECT_EQ(http.gets[0].url.rfind("https://feed.test/rest/v1/releases?", 0), 0U);
  EXPECT_EQ(http.gets[0].headers, (HttpHeaders{{"apikey", "key_1"}, {"Authorization", "Bearer key_1"}}));
  EXPECT_EQ(http.gets[0].timeout, 20);
  scheduler.advanceBy(21600 + 600);
  EXPECT_EQ(http.gets.size(), 2U);
}

TEST_F(UpdatesTest, NoFeedMeansNoRequest) {
  make({"", "k", ""});
  updates->check(true);
  EXPECT_TRUE(http.gets.empty());
  EXPECT_FALSE(subtitle.get());
}

TEST_F(UpdatesTest, AnnouncesANewVersionOnceUnlessTheUserAsks) {
  make();
  updates->check(false);
  answerFeed(row("1.3"));
  EXPECT_EQ(available.get(), (AvailableUpdate{"1.3", "https://dl.test/r.tar.gz", "n"}));
  EXPECT_EQ(subtitle.get(), l10n.t("update.available", {{"version", "1.3"}}));
  scheduler.advanceBy(19.9);
  EXPECT_TRUE(subtitle.get());
  scheduler.advanceBy(0.2);
  EXPECT_FALSE(subtitle.get());

  updates->check(false);
  answerFeed(row("1.3"));
  EXPECT_FALSE(subtitle.get()) << "the same version again is not announced";
  EXPECT_TRUE(available.get());

  updates->check(true);
  answerFeed(row("1.3"));
  EXPECT_EQ(subtitle.get(), l10n.t("update.available", {{"version", "1.3"}}));
}

TEST_F(UpdatesTest, NothingNewerClearsTheUpdateAndOnlyTheUserHearsSo) {
  make();
  updates->check(false);
  answerFeed(row("1.3"));
  scheduler.advanceBy(30);
  updates->check(false);
  answerFeed(std::nullopt);
  EXPECT_FALSE(available.get()) << "a failed automatic check clears the update";
  EXPECT_FALSE(subtitle.get());
  for (const char* body : {"[]", R"([{"version":"1.2","download_url":"https://dl.test/r"}])"}) {
    updates->check(true);
    answerFeed(body);
    EXPECT_EQ(subtitle.get(), l10n.t("update.upToDate", {{"version", "1.2.0"}}));
    scheduler.advanceBy(5.1);
    EXPECT_FALSE(subtitle.get());
  }
}

TEST_F(UpdatesTest, InstallWithoutAnUpdateOrWhileInstallingDoesNothing) {
  make();
  updates->install();
  EXPECT_FALSE(updating.get());
  EXPECT_FALSE(subtitle.get());
  findAndInstall();
  EXPECT_TRUE(updating.get());
  ASSERT_EQ(http.downloads.size(), 1U);
  updates->install();
  EXPECT_EQ(http.downloads.size(), 1U);
}

TEST_F(UpdatesTest, ADownloadedSignedReleaseIsHandedToTheSwapScriptAndTheProgramQuits) {
  make();
  findAndInstall();
  EXPECT_EQ(subtitle.get(), l10n.t("update.downloading"));
  ASSERT_EQ(http.downloads.size(), 1U);
  const auto work = temp.path() / "work1";
  EXPECT_EQ(http.downloads[0].url, "https://dl.test/r.tar.gz");
  EXPECT_EQ(http.downloads[0].destination, work / "update.zip");
  finishDownload(0, 200);
  ASSERT_EQ(http.downloads.size(), 2U);
  EXPECT_EQ(http.downloads[1].url, "https://dl.test/r.tar.gz.sig");
  finishDownload(1, 200);
  ASSERT_EQ(installer.prepared.size(), 1U);
  EXPECT_EQ(installer.prepared[0].identifier, "org.virirodad.app");
  EXPECT_EQ(installer.prepared[0].signature, work / "update.zip.sig");
  EXPECT_EQ(installer.prepared[0].unpackTo, work / "new");
  installer.answer(work / "new" / "Virirodad.app");

  EXPECT_EQ(readText(work / "swap.sh"), std::string(SWAP_SCRIPT));
  struct stat st {};
  ASSERT_EQ(::stat((work / "swap.sh").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600U);
  ASSERT_EQ(installer.started.size(), 1U);
  EXPECT_EQ(installer.started[0], (std::vector<std::string>{"/usr/bin/nohup", "/bin/sh", (work / "swap.sh").string(),
                                                            "4242", (temp.path() / "Virirodad.app").string(),
                                                            (work / "new" / "Virirodad.app").string(), work.string()}));
  EXPECT_EQ(subtitle.get(), l10n.t("update.installing"));
  scheduler.advanceBy(1.4);
  EXPECT_EQ(installer.quits, 0);
  scheduler.advanceBy(0.2);
  EXPECT_EQ(installer.quits, 1);
  EXPECT_TRUE(updating.get());
}

TEST_F(UpdatesTest, EveryFailureSaysSoAndReleasesTheGuard) {
  struct Case {
    const char* name;
    std::function<void(UpdatesTest&)> arrange;
    std::function<void(UpdatesTest&)> act;
  };
  const std::vector<Case> cases = {
      {"not running from a bundle", [](UpdatesTest& t) { t.installer.bundle.reset(); }, [](UpdatesTest&) {}},
      {"no work folder", [](UpdatesTest& t) { t.installer.canMakeWorkFolder = false; }, [](UpdatesTest&) {}},
      {"archive not found", nullptr, [](UpdatesTest& t) { t.finishDownload(0, 404); }},
      {"archive cut short", nullptr, [](UpdatesTest& t) { t.finishDownload(0, 200, false); }},
      {"no signature", nullptr,
       [](UpdatesTest& t) {
         t.finishDownload(0, 200);
         t.finishDownload(1, 404);
       }},
      {"archive refused", nullptr,
       [](UpdatesTest& t) {
         t.finishDownload(0, 200);
         t.finishDownload(1, 200);
         t.installer.answer(std::nullopt);
       }},
      {"script cannot start", [](UpdatesTest& t) { t.installer.canStart = false; },
       [](UpdatesTest& t) {
         t.finishDownload(0, 200);
         t.finishDownload(1, 200);
         t.installer.answer(t.temp.path() / "new.app");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    http.downloads.clear();
    installer = FakeInstaller{};
    make();
    if (c.arrange) c.arrange(*this);
    findAndInstall();
    c.act(*this);
    EXPECT_EQ(subtitle.get(), l10n.t("update.failed"));
    EXPECT_FALSE(updating.get());
    scheduler.advanceBy(10.1);
    EXPECT_FALSE(subtitle.get());
    EXPECT_EQ(installer.quits, 0);
  }
  // After a failure the install can start again.
  installer = FakeInstaller{};
  make();
  findAndInstall();
  EXPECT_TRUE(updating.get());
}

TEST_F(UpdatesTest, WithoutAKeyToCheckReleasesNothingIsDownloaded) {
  make({"https://feed.test", "k", ""});
  findAndInstall();
  EXPECT_TRUE(http.downloads.empty());
  EXPECT_EQ(subtitle.get(), l10n.t("update.failed"));
}

// The swap script run for real, on folder names that would run commands if the
// script spliced them into its text.
TEST(SwapScript, ReplacesTheBundleWhateverItsPathHoldsAndStartsIt) {
  TempDir temp;
  const auto root = temp.path() / "a \"q\" $(touch pwned) `touch pwned2` 'x'";
  const auto target = root / "Virirodad.app";
  const auto work = root / "work $HOME";
  const auto fresh = work / "new" / "Virirodad.app";
  std::filesystem::create_directories(target / "bin");
  std::filesystem::create_directories(fresh / "bin");
  {
    std::ofstream(target / "version") << "old";
    std::ofstream(fresh / "version") << "new";
    // The new bundle's program: swaps two folders when asked to, and otherwise
    // notes that it was started.
    std::ofstream(fresh / "bin" / "virirodad")
        << "#!/bin/sh\n"
           "if [ \"$1\" = --exchange-folders ]; then mv -- \"$3\" \"$3.tmp\" && mv -- \"$2\" \"$3\" && "
           "mv -- \"$3.tmp\" \"$2\"; exit $?; fi\n"
           "echo started > \"$(dirname \"$0\")/../started\"\n";
  }
  std::filesystem::permissions(fresh / "bin" / "virirodad", std::filesystem::perms::owner_all);
  std::ofstream(work / "swap.sh") << SWAP_SCRIPT;
  const pid_t gone = 999999;
  std::string command = "/bin/sh";
  for (const auto& arg :
       {(work / "swap.sh").string(), std::to_string(gone), target.string(), fresh.string(), work.string()}) {
    std::string quoted = "'";
    for (char ch : arg) quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    command += " " + quoted + "'";
  }
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(readText(target / "version"), "new");
  EXPECT_FALSE(std::filesystem::exists(root / "Virirodad.app.new")) << "the old copy is removed";
  EXPECT_FALSE(std::filesystem::exists(work)) << "the work folder is removed";
  for (int i = 0; i < 50 && !std::filesystem::exists(target / "started"); ++i) ::usleep(20000);
  EXPECT_TRUE(std::filesystem::exists(target / "started")) << "the new bundle is started";
  EXPECT_FALSE(std::filesystem::exists("pwned"));
  EXPECT_FALSE(std::filesystem::exists(root / "pwned"));
  EXPECT_FALSE(std::filesystem::exists("pwned2"));
}

}  // namespace
}  // namespace viri::test
