/*
 * Tests the self-update path. First come the pure helpers: version comparison, the feed reader,
 * file addresses beside the archive, deployment settings, and the signed release statement with
 * its expected-release check. Then Updates runs against a fake HTTP client and FakeInstaller on a
 * virtual clock. A check publishes an available release; install makes a work folder, fetches a
 * ".release" statement and then an archive bounded by it, or an archive plus ".sig" without one,
 * and hands both to the installer. It then writes and starts the swap script and quits. Last, the
 * real swap script runs against throwaway bundles.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "store_fixture.h"
#include "update/release_feed.h"
#include "update/updates.h"

namespace viri::test {
namespace {

// isVersion(a, b) is true when a is newer. Parts compare as numbers, so 1.10 beats 1.9, and
// missing trailing parts count as zero, so 1.2 equals 1.2.0. A "-suffix" is ignored: 2.0-beta
// beats 1.9, but 1.2-rc does not beat 1.2. An overflowing part makes the left side not newer.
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

// Only a 2xx answer that is a JSON array counts, and only its first row is read. That row needs
// text "version" and an https "download_url". Notes are optional and become empty when they are
// not text. An empty array means no current release.
TEST(ReleaseFeed, ReadsOnlyASuccessfulAnswerAsTheFeedsWord) {
  const std::string good = R"([{"version":"1.3","download_url":"https://x.test/a.tar.gz","release_notes":"Fixes"}])";
  // A body of "\x01" is no answer at all. (The answers are built in the loop: GCC 12
  // warns falsely about optional members in a table like this one.)
  struct Case {
    const char* label;
    std::string body;
    int status;
    FeedOutcome outcome;
    std::string notes;
  };
  for (const auto& c : std::vector<Case>{
           {"a row", good, 200, FeedOutcome::release, "Fixes"},
           {"notes not text, a second row ignored",
            R"([{"version":"1.3","download_url":"https://x.test/a","release_notes":7},{"version":"9"}])", 200,
            FeedOutcome::release, ""},
           {"no notes", R"([{"version":"1.3","download_url":"https://x.test/a"}])", 203, FeedOutcome::release, ""},
           {"no current release", "[]", 200, FeedOutcome::noRelease, ""},
           {"no answer (refused certificate, no connection)", "\x01", 0, FeedOutcome::failed, ""},
           {"an error page", "<html>Bad gateway</html>", 502, FeedOutcome::failed, ""},
           {"a feed's body under an error status", good, 500, FeedOutcome::failed, ""},
           {"not JSON", "not json", 200, FeedOutcome::failed, ""},
           {"an object", R"({"version":"1.3","download_url":"https://x.test/a"})", 200, FeedOutcome::failed, ""},
           {"a row that is not an object", R"([["1.3"]])", 200, FeedOutcome::failed, ""},
           {"version not text", R"([{"version":1.3,"download_url":"https://x.test/a"}])", 200, FeedOutcome::failed, ""},
           {"address not text", R"([{"version":"1.3","download_url":["https://x.test/a"]}])", 200, FeedOutcome::failed,
            ""},
           {"address not one", R"([{"version":"1.3","download_url":"not a url"}])", 200, FeedOutcome::failed, ""},
           {"plain http address", R"([{"version":"1.3","download_url":"http://x.test/a.tar.gz"}])", 200,
            FeedOutcome::failed, ""},
           {"no address", R"([{"version":"1.3"}])", 200, FeedOutcome::failed, ""}}) {
    SCOPED_TRACE(c.label);
    // A default HttpResponse stands for no answer at all, as when the connection or certificate
    // failed.
    const auto answer = readReleaseFeed(c.body == "\x01" ? HttpResponse{} : HttpResponse{c.body, c.status});
    EXPECT_EQ(answer.outcome, c.outcome);
    // A row comes back exactly when the outcome is release, never alongside noRelease or failed.
    ASSERT_EQ(answer.row.has_value(), c.outcome == FeedOutcome::release);
    if (answer.row) {
      EXPECT_EQ(answer.row->version, "1.3");
      EXPECT_EQ(answer.row->notes, c.notes);
    }
  }
}

// The suffix goes before whichever of '?' or '#' comes first, and the rest is kept as it was:
// "get#x?y" becomes "get.sig#x?y".
TEST(ReleaseFeed, FilesBesideTheArchiveKeepItsQuery) {
  for (const auto& [archive, signature] : std::vector<std::pair<std::string, std::string>>{
           {"https://h.test/r.tar.gz", "https://h.test/r.tar.gz.sig"},
           {"https://h.test/r.tar.gz?token=a.b&x=1", "https://h.test/r.tar.gz.sig?token=a.b&x=1"},
           {"https://h.test/r.tar.gz#part", "https://h.test/r.tar.gz.sig#part"},
           {"https://h.test/r.tar.gz?q=1#f?g", "https://h.test/r.tar.gz.sig?q=1#f?g"},
           {"https://h.test/get#x?y", "https://h.test/get.sig#x?y"}}) {
    EXPECT_EQ(releaseFileURL(archive, ".sig"), signature);
  }
}

// Unparseable settings keep the built-in defaults, which have no feed and so no URL. A key of the
// wrong type keeps the default key. The built URL asks for one current, unpaused, stable linux
// release, and a feed without an https scheme yields no URL at all.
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
  EXPECT_FALSE(releaseFeedURL(parseDeploymentSettings(R"({"releaseFeed":"http://feed.test"})")))
      << "the feed's key never travels in clear";
}

// A statement is exactly one JSON line and one non-empty signature line, with an optional final
// newline. It needs an identifier, a text version, a length from 1 up to the given bound, and a
// 64-character lower-case hex sha256. The whole text may not exceed MAX_STATEMENT_BYTES.
TEST(ReleaseStatement, ReadsOneSignedLineNamingTheArchive) {
  const std::string hash(64, 'a');
  const std::string line =
      R"({"identifier":"org.virirodad.app","version":"1.3","length":1000,"sha256":")" + hash + R"("})";
  const auto read = readReleaseStatement(line + "\nc2lnbmF0dXJl\n", 5000);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->signedText, line);
  EXPECT_EQ(read->signature, "c2lnbmF0dXJl");
  EXPECT_EQ(read->statement.identifier, "org.virirodad.app");
  EXPECT_EQ(read->statement.version, "1.3");
  EXPECT_EQ(read->statement.length, 1000U);
  EXPECT_EQ(read->statement.sha256, hash);

  // Replaces one member of the good line, so each variation below differs from a valid statement
  // in a single way.
  const auto with = [&](const std::string& member, const std::string& value) {
    auto json = Json::parse(line);
    json[member] = Json::parse(value);
    return json.dump() + "\nc2ln\n";
  };
  // A length equal to the bound, 5000, is accepted, and 5001 is rejected further down.
  ASSERT_TRUE(readReleaseStatement(with("length", "5000"), 5000)) << "the variations below start from a good one";
  for (const auto& [label, text] : std::vector<std::pair<const char*, std::string>>{
           {"no signature line", line},
           {"empty signature", line + "\n\n"},
           {"a third line", line + "\nc2ln\nmore\n"},
           {"not JSON", "{\nc2ln\n"},
           {"no identifier", with("identifier", "\"\"")},
           {"version not text", with("version", "1.3")},
           {"length 0", with("length", "0")},
           {"length negative", with("length", "-1")},
           {"length above the bound", with("length", "5001")},
           {"length as text", with("length", "\"1000\"")},
           {"digest too short", with("sha256", "\"" + std::string(63, 'a') + "\"")},
           {"digest in capitals", with("sha256", "\"" + std::string(64, 'A') + "\"")},
           {"longer than a statement can be", line + "\n" + std::string(MAX_STATEMENT_BYTES, 'c')}}) {
    EXPECT_FALSE(readReleaseStatement(text, 5000)) << label;
  }
}

TEST(ReleaseStatement, OnlyThisProgramAtTheOfferedNewerVersionIsExpected) {
  // ExpectedRelease holds the identifier, the offered version and the running version. Both must
  // match exactly: "2.0.0" is refused even though isVersion would not call it newer than "2.0". A
  // version older than the running one is refused even when offered.
  const ExpectedRelease expected{"org.virirodad.app", "2.0", "1.5"};
  struct Case {
    const char* identifier;
    const char* version;
    bool expected;
  };
  for (const auto& c : std::vector<Case>{{"org.virirodad.app", "2.0", true},
                                         {"org.virirodad.app", "1.4", false},
                                         {"org.virirodad.app", "1.5", false},
                                         {"org.virirodad.app", "2.1", false},
                                         {"org.virirodad.app", "2.0.0", false},
                                         {"org.virirodad.app", "", false},
                                         {"org.other.app", "2.0", false},
                                         {"", "2.0", false}}) {
    EXPECT_EQ(isExpectedRelease(c.identifier, c.version, expected), c.expected) << c.identifier << " " << c.version;
  }
  // A feed that offers an older release than the running one is refused even when
  // everything names it consistently.
  EXPECT_FALSE(isExpectedRelease("org.virirodad.app", "1.0", {"org.virirodad.app", "1.0", "1.5"}));
}

// Records every call the updater makes. prepare stores its completion in `answer` so a test can
// finish unpacking when it chooses, with a bundle path or with nullopt for a refused archive.
class FakeInstaller final : public BundleInstaller {
 public:
  [[nodiscard]] std::optional<RunningBundle> runningBundle() const override { return bundle; }
  [[nodiscard]] bool canReplace(const std::filesystem::path&) const override { return writable; }
  std::optional<std::filesystem::path> makeWorkFolder() override {
    if (!canMakeWorkFolder) return std::nullopt;
    // Folders are numbered from 1 under root, so the first one is "work1", the path
    // UpdatesTest::work() expects.
    const auto work = root / ("work" + std::to_string(++folders));
    std::filesystem::create_directories(work);
    return work;
  }
  void discardWorkFolder(const std::filesystem::path& work) override {
    discarded.push_back(work);
    std::filesystem::remove_all(work);
  }
  void removeStaleWorkFolders() override { ++staleRemovals; }
  std::optional<ReleaseStatement> readSignedStatement(const std::filesystem::path& file) override {
    statementsRead.push_back(file);
    return statement;
  }
  void prepare(const ReleaseToPrepare& release,
               std::function<void(std::optional<std::filesystem::path>)> done) override {
    prepared.push_back(release);
    answer = std::move(done);
  }
  [[nodiscard]] std::filesystem::path swapFailureNote() const override { return root / "note"; }
  // A swap failure is reported once: the exchange clears the flag as it reads it.
  bool takeSwapFailure() override { return std::exchange(swapFailed, false); }
  void confirmStarted() override { ++confirmations; }
  bool startDetached(const std::vector<std::string>& argv) override {
    started.push_back(argv);
    return canStart;
  }
  void quit() override { ++quits; }

  std::filesystem::path root;
  std::optional<RunningBundle> bundle;
  bool writable = true;
  bool canMakeWorkFolder = true;
  bool canStart = true;
  bool swapFailed = false;
  std::optional<ReleaseStatement> statement;
  int folders = 0;
  int staleRemovals = 0;
  int confirmations = 0;
  std::vector<std::filesystem::path> discarded;
  std::vector<std::filesystem::path> statementsRead;
  std::vector<ReleaseToPrepare> prepared;
  std::function<void(std::optional<std::filesystem::path>)> answer;
  std::vector<std::vector<std::string>> started;
  int quits = 0;
};

// 64 characters, the length a sha256 digest must have in a statement.
const std::string DIGEST(64, 'd');

class UpdatesTest : public ::testing::Test {
 public:
  VirtualScheduler scheduler;
  FakeHttpClient http;
  FakeInstaller installer;
  TempDir temp;
  Published<std::optional<std::string>> subtitle;
  // Subtitles shown by Updates land in `subtitle`, which the tests read and see cleared when their
  // timers end.
  SubtitleSlot subtitles{scheduler, subtitle};
  L10n l10n{{{VIRI_SOURCE_I18N_DIR}, [] { return std::vector<std::string>{"en-US"}; }}};
  Published<std::optional<AvailableUpdate>> available;
  Published<bool> updating{false};
  std::shared_ptr<Updates> updates;

  // Rebuilds Updates with fresh state: running version 1.2.0, process id 4242 for the swap script,
  // and a statement for 1.3 of 5000 bytes. The default settings fill all three fields. The last
  // test shows the third must be non-empty before anything is downloaded.
  void make(DeploymentSettings settings = {"https://feed.test", "key_1", "cHVibGlj"}) {
    installer.root = temp.path();
    installer.bundle = RunningBundle{temp.path() / "Virirodad.app", "org.virirodad.app", "1.2.0"};
    installer.statement = ReleaseStatement{"org.virirodad.app", "1.3", 5000, DIGEST};
    l10n.setLanguage(std::nullopt);
    updates = std::make_shared<Updates>(scheduler, http, installer, subtitles, l10n, std::move(settings), "1.2.0", 4242,
                                        available, updating);
  }
  void answerFeed(const HttpResponse& response) {
    ASSERT_FALSE(http.gets.empty());
    // The callback is moved out before it is called, because it may start another GET and
    // push_back can move the vector's elements.
    auto done = std::move(http.gets.back().done);
    done(response);
  }
  static std::string row(const std::string& version, const std::string& url = "https://dl.test/r.tar.gz") {
    return R"([{"version":")" + version + R"(","download_url":")" + url + R"(","release_notes":"n"}])";
  }
  // Lets the update be found, then starts the install.
  void findAndInstall(const std::string& url = "https://dl.test/r.tar.gz") {
    // false marks an automatic check, true a check the user asked for.
    updates->check(false);
    answerFeed({row("1.3", url), 200});
    if (beforeInstall) beforeInstall();
    updates->install();
  }
  std::function<void()> beforeInstall;
  // complete false stands for a download that stopped early or ran past its byte limit. The
  // callback is moved out for the same reason as in answerFeed.
  void finishDownload(std::size_t index, int status, bool complete = true) {
    ASSERT_LT(index, http.downloads.size());
    auto done = std::move(http.downloads[index].done);
    done({complete, status});
  }
  [[nodiscard]] std::filesystem::path work() const { return temp.path() / "work1"; }
};

// The first check runs 20 s after start: none at 19.9 s, one by 20.1 s. It sends the key both as
// "apikey" and as a bearer token, with a 20 s timeout. The next check comes six hours (21600 s)
// later; 600 s of slack covers the timer's tolerance.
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

// start confirms the running program and removes stale work folders. A swap that kept the old
// bundle is reported for 10 s, and only once.
TEST_F(UpdatesTest, StartConfirmsASwapCleansUpAndReportsASwapThatKeptTheOldBundle) {
  make();
  installer.swapFailed = true;
  updates->start();
  EXPECT_EQ(installer.confirmations, 1);
  EXPECT_EQ(installer.staleRemovals, 1);
  EXPECT_EQ(subtitle.get(), l10n.t("update.swapFailed"));
  scheduler.advanceBy(10.1);
  EXPECT_FALSE(subtitle.get());

  make();
  updates->start();
  EXPECT_FALSE(subtitle.get()) << "a start after a good swap says nothing";
}

// With no feed there is no request and no message, even for a user's check. With a plain http feed
// there is no request either; an automatic check stays silent, while a user's check reports a
// failure.
TEST_F(UpdatesTest, NoFeedMeansNoRequestAndARefusedFeedIsAFailedCheck) {
  make({"", "k", ""});
  updates->check(true);
  EXPECT_TRUE(http.gets.empty());
  EXPECT_FALSE(subtitle.get());

  make({"http://feed.test", "k", "cHVibGlj"});
  updates->check(false);
  EXPECT_FALSE(subtitle.get());
  updates->check(true);
  EXPECT_TRUE(http.gets.empty()) << "the key is never sent in clear";
  EXPECT_EQ(subtitle.get(), l10n.t("update.checkFailed"));
}

// A new version is published and announced for 20 s. An automatic check that finds the same
// version again stays silent, while a user's check announces it again.
TEST_F(UpdatesTest, AnnouncesANewVersionOnceUnlessTheUserAsks) {
  make();
  updates->check(false);
  answerFeed({row("1.3"), 200});
  EXPECT_EQ(available.get(), (AvailableUpdate{"1.3", "https://dl.test/r.tar.gz", "n"}));
  EXPECT_EQ(subtitle.get(), l10n.t("update.available", {{"version", "1.3"}}));
  scheduler.advanceBy(19.9);
  EXPECT_TRUE(subtitle.get());
  scheduler.advanceBy(0.2);
  EXPECT_FALSE(subtitle.get());

  updates->check(false);
  answerFeed({row("1.3"), 200});
  EXPECT_FALSE(subtitle.get()) << "the same version again is not announced";
  EXPECT_TRUE(available.get());

  updates->check(true);
  answerFeed({row("1.3"), 200});
  EXPECT_EQ(subtitle.get(), l10n.t("update.available", {{"version", "1.3"}}));
}

// Each case first makes 1.3 available. A failed or empty answer to an automatic check then clears
// it silently, and a user's check shows the matching message for 5 s with the running version
// filled in.
TEST_F(UpdatesTest, OnlyAnAnswerWithNothingNewerIsUpToDate) {
  make();
  // A body of "\x01" is no answer at all; the answers are built in the loop, as
  // GCC 12 warns falsely about optional members in a table.
  struct Case {
    const char* label;
    std::string body;
    int status;
    const char* key;
  };
  for (const auto& c :
       std::vector<Case>{{"no answer (refused certificate, no connection)", "\x01", 0, "update.checkFailed"},
                         {"an error page", "<html>Service unavailable</html>", 503, "update.checkFailed"},
                         {"a broken row", R"([{"version":"1.3"}])", 200, "update.checkFailed"},
                         {"no current release", "[]", 200, "update.upToDate"},
                         {"the running version", row("1.2"), 200, "update.upToDate"}}) {
    SCOPED_TRACE(c.label);
    const HttpResponse answer = c.body == "\x01" ? HttpResponse{} : HttpResponse{c.body, c.status};
    updates->check(false);
    answerFeed({row("1.3"), 200});
    scheduler.advanceBy(30);
    updates->check(false);
    answerFeed(answer);
    EXPECT_FALSE(available.get()) << "an automatic check clears the update";
    EXPECT_FALSE(subtitle.get()) << "and says nothing";
    updates->check(true);
    answerFeed(answer);
    EXPECT_EQ(subtitle.get(), l10n.t(c.key, {{"version", "1.2.0"}}));
    scheduler.advanceBy(5.1);
    EXPECT_FALSE(subtitle.get());
  }
}

// Without a running bundle the release cannot be installed, so it is not published as available
// and the user is pointed to the package manager once. install() then starts nothing.
TEST_F(UpdatesTest, AProgramThatCannotReplaceItselfPointsToThePackageManager) {
  make();
  installer.bundle.reset();
  updates->check(false);
  answerFeed({row("1.3"), 200});
  EXPECT_FALSE(available.get()) << "the menu offers no install";
  EXPECT_EQ(subtitle.get(), l10n.t("update.fromPackageManager", {{"version", "1.3"}}));
  scheduler.advanceBy(20.1);
  updates->check(false);
  answerFeed({row("1.3"), 200});
  EXPECT_FALSE(subtitle.get()) << "announced once, like an install";
  updates->install();
  EXPECT_FALSE(updating.get());
  EXPECT_TRUE(http.downloads.empty());
}

// The updating flag guards install: without an update it does nothing, and a second call during a
// download starts no second download.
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

// Traced: the statement comes from the archive address with ".release" before the query, limited
// to MAX_STATEMENT_BYTES. The archive is then limited to the stated 5000 bytes and saved as
// update.zip, with no ".sig". prepare unpacks into "new". Its answer writes swap.sh and starts it
// under nohup with the pid, old bundle, new bundle, work folder and note. The program quits 1.5 s
// later with the work folder kept.
TEST_F(UpdatesTest, ASignedStatementComesFirstAndBindsTheArchiveThenTheSwapScriptRuns) {
  make();
  findAndInstall("https://dl.test/r.tar.gz?token=1");
  EXPECT_EQ(subtitle.get(), l10n.t("update.downloading"));
  ASSERT_EQ(http.downloads.size(), 1U);
  EXPECT_EQ(http.downloads[0].url, "https://dl.test/r.tar.gz.release?token=1");
  EXPECT_EQ(http.downloads[0].maxBytes, MAX_STATEMENT_BYTES);
  finishDownload(0, 200);
  EXPECT_EQ(installer.statementsRead, std::vector{work() / "release.statement"});
  ASSERT_EQ(http.downloads.size(), 2U);
  EXPECT_EQ(http.downloads[1].url, "https://dl.test/r.tar.gz?token=1");
  EXPECT_EQ(http.downloads[1].destination, work() / "update.zip");
  EXPECT_EQ(http.downloads[1].maxBytes, 5000U) << "no more than the statement says";
  finishDownload(1, 200);
  ASSERT_EQ(http.downloads.size(), 2U) << "no detached signature is needed";
  ASSERT_EQ(installer.prepared.size(), 1U);
  const auto& release = installer.prepared[0];
  EXPECT_EQ(release.archive, work() / "update.zip");
  EXPECT_EQ(release.unpackTo, work() / "new");
  ASSERT_TRUE(release.statement);
  EXPECT_EQ(release.statement->sha256, DIGEST);
  EXPECT_FALSE(release.signature);
  EXPECT_EQ(release.expected.identifier, "org.virirodad.app");
  EXPECT_EQ(release.expected.offeredVersion, "1.3");
  EXPECT_EQ(release.expected.runningVersion, "1.2.0");
  installer.answer(work() / "new" / "Virirodad.app");

  EXPECT_EQ(readText(work() / "swap.sh"), std::string(SWAP_SCRIPT));
  struct stat st {};
  ASSERT_EQ(::stat((work() / "swap.sh").c_str(), &st), 0);
  // Owner read and write only. The script is run through /bin/sh, so it needs no execute bit.
  EXPECT_EQ(st.st_mode & 0777, 0600U);
  ASSERT_EQ(installer.started.size(), 1U);
  EXPECT_EQ(installer.started[0], (std::vector<std::string>{"/usr/bin/nohup", "/bin/sh", (work() / "swap.sh").string(),
                                                            "4242", (temp.path() / "Virirodad.app").string(),
                                                            (work() / "new" / "Virirodad.app").string(),
                                                            work().string(), (temp.path() / "note").string()}));
  EXPECT_EQ(subtitle.get(), l10n.t("update.installing"));
  scheduler.advanceBy(1.4);
  EXPECT_EQ(installer.quits, 0);
  scheduler.advanceBy(0.2);
  EXPECT_EQ(installer.quits, 1);
  EXPECT_TRUE(updating.get());
  EXPECT_TRUE(installer.discarded.empty());
}

// A 404 for the statement switches to the older path. The archive is allowed up to
// MAX_RELEASE_BYTES, then ".sig" is fetched keeping both query and fragment. prepare gets the
// signature in place of a statement, still expecting the offered version.
TEST_F(UpdatesTest, AReleasePublishedWithoutAStatementIsCheckedByItsSignatureAndManifest) {
  make();
  findAndInstall("https://dl.test/r.tar.gz?token=1#x");
  finishDownload(0, 404);
  ASSERT_EQ(http.downloads.size(), 2U);
  EXPECT_EQ(http.downloads[1].maxBytes, MAX_RELEASE_BYTES);
  finishDownload(1, 200);
  ASSERT_EQ(http.downloads.size(), 3U);
  EXPECT_EQ(http.downloads[2].url, "https://dl.test/r.tar.gz.sig?token=1#x");
  EXPECT_EQ(http.downloads[2].destination, work() / "update.zip.sig");
  finishDownload(2, 200);
  ASSERT_EQ(installer.prepared.size(), 1U);
  EXPECT_FALSE(installer.prepared[0].statement);
  EXPECT_EQ(installer.prepared[0].signature, work() / "update.zip.sig");
  EXPECT_EQ(installer.prepared[0].expected.offeredVersion, "1.3") << "the manifest must say what the feed offered";
}

// A statement naming another program, a version other than the offered 1.3, or no valid signature
// stops the install before the archive is fetched. The guard is released and the work folder
// removed. Downloads and installer are reset on each round.
TEST_F(UpdatesTest, AStatementForAnotherReleaseStopsTheInstallBeforeTheArchive) {
  struct Case {
    const char* label;
    std::optional<ReleaseStatement> statement;
  };
  for (const auto& c : std::vector<Case>{
           {"an older release replayed", ReleaseStatement{"org.virirodad.app", "1.1", 5000, DIGEST}},
           {"the running release", ReleaseStatement{"org.virirodad.app", "1.2.0", 5000, DIGEST}},
           {"a newer release than the one offered", ReleaseStatement{"org.virirodad.app", "1.4", 5000, DIGEST}},
           {"another program", ReleaseStatement{"org.other.app", "1.3", 5000, DIGEST}},
           {"not signed by the release key", std::nullopt}}) {
    SCOPED_TRACE(c.label);
    http.downloads.clear();
    installer = FakeInstaller{};
    make();
    installer.statement = c.statement;
    findAndInstall();
    finishDownload(0, 200);
    EXPECT_EQ(http.downloads.size(), 1U) << "the archive is not fetched";
    EXPECT_EQ(subtitle.get(), l10n.t("update.failed"));
    EXPECT_FALSE(updating.get());
    EXPECT_FALSE(std::filesystem::exists(work()));
  }
}

// Each case breaks one stage: arrange runs before install and act after it. madeWorkFolder asserts
// that the case really got as far as downloading. Every failure must show update.failed for 10 s,
// release the guard, delete the work folder and never quit. A final install shows the guard is
// free again.
TEST_F(UpdatesTest, EveryFailureSaysSoReleasesTheGuardAndRemovesTheWorkFolder) {
  struct Case {
    const char* name;
    std::function<void(UpdatesTest&)> arrange;
    std::function<void(UpdatesTest&)> act;
    bool madeWorkFolder;
  };
  const std::vector<Case> cases = {
      {"the bundle gone since the check",
       [](UpdatesTest& t) { t.beforeInstall = [&t] { t.installer.bundle.reset(); }; }, [](UpdatesTest&) {}, false},
      {"no work folder", [](UpdatesTest& t) { t.installer.canMakeWorkFolder = false; }, [](UpdatesTest&) {}, false},
      {"statement server error", nullptr, [](UpdatesTest& t) { t.finishDownload(0, 500); }, true},
      {"no answer for the statement", nullptr, [](UpdatesTest& t) { t.finishDownload(0, 0, false); }, true},
      {"archive not found", nullptr,
       [](UpdatesTest& t) {
         t.finishDownload(0, 200);
         t.finishDownload(1, 404);
       },
       true},
      {"archive cut short or longer than stated", nullptr,
       [](UpdatesTest& t) {
         t.finishDownload(0, 200);
         t.finishDownload(1, 200, false);
       },
       true},
      {"no statement and no signature", nullptr,
       [](UpdatesTest& t) {
         t.finishDownload(0, 404);
         t.finishDownload(1, 200);
         t.finishDownload(2, 404);
       },
       true},
      {"archive refused", nullptr,
       [](UpdatesTest& t) {
         t.finishDownload(0, 200);
         t.finishDownload(1, 200);
         t.installer.answer(std::nullopt);
       },
       true},
      {"script cannot start", [](UpdatesTest& t) { t.installer.canStart = false; },
       [](UpdatesTest& t) {
         t.finishDownload(0, 200);
         t.finishDownload(1, 200);
         t.installer.answer(t.work() / "new" / "Virirodad.app");
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    http.downloads.clear();
    installer = FakeInstaller{};
    beforeInstall = nullptr;
    make();
    if (c.arrange) c.arrange(*this);
    findAndInstall();
    if (c.madeWorkFolder) {
      // Appending "." makes the check pass only when work() is a directory.
      ASSERT_TRUE(std::filesystem::exists(work() / ".")) << "the case runs into the download";
    }
    c.act(*this);
    EXPECT_EQ(subtitle.get(), l10n.t("update.failed"));
    EXPECT_FALSE(updating.get());
    EXPECT_FALSE(std::filesystem::exists(work())) << "the work folder, and the archive in it, stay behind";
    scheduler.advanceBy(10.1);
    EXPECT_FALSE(subtitle.get());
    EXPECT_EQ(installer.quits, 0);
  }
  // After a failure the install can start again.
  installer = FakeInstaller{};
  beforeInstall = nullptr;
  make();
  findAndInstall();
  EXPECT_TRUE(updating.get());
}

// An unwritable bundle is reported before a work folder is made or anything is downloaded.
TEST_F(UpdatesTest, ABundleThisUserCannotReplaceIsReportedBeforeAnyDownload) {
  make();
  installer.writable = false;
  findAndInstall();
  EXPECT_TRUE(http.downloads.empty());
  EXPECT_EQ(installer.folders, 0);
  EXPECT_EQ(subtitle.get(), l10n.t("update.notWritable"));
  EXPECT_FALSE(updating.get());
  EXPECT_EQ(installer.quits, 0);
}

// With the third setting empty the install fails before any download.
TEST_F(UpdatesTest, WithoutAKeyToCheckReleasesNothingIsDownloaded) {
  make({"https://feed.test", "k", ""});
  findAndInstall();
  EXPECT_TRUE(http.downloads.empty());
  EXPECT_EQ(subtitle.get(), l10n.t("update.failed"));
}

// The swap script run for real. The bundles' programs are small shell scripts: the
// exchange is done with three renames, and a start notes itself and, for a good
// new program, tells the swap that it runs.
class SwapScriptTest : public ::testing::Test {
 public:
  TempDir temp;
  // The root path holds double quotes, $(...), backticks and a single quote, and the work folder
  // holds $HOME. The script must pass all of them on as plain text, which the first test checks by
  // looking for the "pwned" files.
  std::filesystem::path root = temp.path() / "a \"q\" $(touch pwned) `touch pwned2` 'x'";
  std::filesystem::path target = root / "Virirodad.app";
  std::filesystem::path work = root / "work $HOME";
  std::filesystem::path fresh = work / "new" / "Virirodad.app";
  std::filesystem::path note = root / "cache" / "update-failed";

  // Builds a fake bundle. Its program performs "--exchange-folders" with three renames. Any other
  // start appends "started" to the bundle's started file, and then either touches the file named
  // by VIRI_UPDATE_STARTED or exits 1 without confirming.
  static void writeProgram(const std::filesystem::path& bundle, const std::string& version, bool confirms) {
    std::filesystem::create_directories(bundle / "bin");
    std::ofstream(bundle / "version") << version;
    std::ofstream(bundle / "bin" / "virirodad")
        << "#!/bin/sh\n"
           "if [ \"$1\" = --exchange-folders ]; then mv -- \"$3\" \"$3.tmp\" && mv -- \"$2\" \"$3\" && "
           "mv -- \"$3.tmp\" \"$2\"; exit $?; fi\n"
           "echo started >> \"$(dirname \"$0\")/../started\"\n"
        << (confirms ? "[ -n \"$VIRI_UPDATE_STARTED\" ] && : > \"$VIRI_UPDATE_STARTED\"\n" : "exit 1\n");
    // owner_all gives the owner the execute bit the script needs to run the program.
    std::filesystem::permissions(bundle / "bin" / "virirodad", std::filesystem::perms::owner_all);
  }

  int run() {
    std::ofstream(work / "swap.sh") << SWAP_SCRIPT;
    const pid_t gone = 999999;
    std::string command = "/bin/sh";
    for (const auto& arg : {(work / "swap.sh").string(), std::to_string(gone), target.string(), fresh.string(),
                            work.string(), note.string()}) {
      std::string quoted = "'";
      // Each argument is wrapped in single quotes and every ' becomes '\'', so the shell receives
      // the exact bytes of the path.
      for (char ch : arg) quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
      command += " " + quoted + "'";
    }
    // The result is the script's exit status as std::system returns it, and each test expects 0.
    return std::system(command.c_str());
  }

  // The program the swap starts last runs in the background; its note appears soon,
  // though on a loaded machine (the sanitizers, a parallel build) a shell can take
  // seconds to start: the wait ends as soon as the note is there.
  // The note's file exists a moment before its line is in it, so the wait is for
  // the line.
  static bool startedOnce(const std::filesystem::path& bundle) {
    // Waits at most 1000 × 20 ms, about 20 s, leaving as soon as the file has text.
    for (int i = 0; i < 1000 && readText(bundle / "started").empty(); ++i) ::usleep(20000);
    // Exactly one line means the program was started once, not twice.
    return readText(bundle / "started") == "started\n";
  }

  // Sorted names of what is left in root, so they compare in a fixed order.
  [[nodiscard]] std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(root)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// After a good swap the new version is in place and was started once. Only the bundle remains in
// root, no failure note exists, and no "pwned" file appeared either in the working directory or in
// root.
TEST_F(SwapScriptTest, ReplacesTheBundleWhateverItsPathHoldsAndKeepsItOnceTheNewProgramRuns) {
  writeProgram(target, "old", true);
  writeProgram(fresh, "new", true);
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(readText(target / "version"), "new");
  EXPECT_TRUE(startedOnce(target)) << "the new bundle is started once";
  EXPECT_EQ(leftovers(), std::vector<std::string>{"Virirodad.app"}) << "the old copy and the work folder are removed";
  EXPECT_FALSE(std::filesystem::exists(note));
  EXPECT_FALSE(std::filesystem::exists("pwned"));
  EXPECT_FALSE(std::filesystem::exists(root / "pwned"));
  EXPECT_FALSE(std::filesystem::exists("pwned2"));
}

// The new program exits 1 without confirming, so the old bundle is put back and started again. The
// note is written under "cache" for the next start.
TEST_F(SwapScriptTest, ANewProgramThatDoesNotComeUpIsReplacedByTheOldOneAndTheNextStartIsTold) {
  writeProgram(target, "old", true);
  writeProgram(fresh, "new", false);
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(readText(target / "version"), "old");
  EXPECT_TRUE(startedOnce(target)) << "the old program is started again";
  EXPECT_TRUE(std::filesystem::exists(note));
  EXPECT_EQ(leftovers(), (std::vector<std::string>{"Virirodad.app", "cache"}));
}

// With no new bundle in the work folder the old one stays, is started again and the failure note
// is written.
TEST_F(SwapScriptTest, ANewBundleThatCannotBeCopiedLeavesTheOldOneAndSaysSo) {
  writeProgram(target, "old", true);
  std::filesystem::create_directories(work);  // No new bundle in it.
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(readText(target / "version"), "old");
  EXPECT_TRUE(startedOnce(target));
  EXPECT_TRUE(std::filesystem::exists(note));
}

}  // namespace
}  // namespace viri::test
