/*
 * Tests the snapshot-request hook. A JSON request dropped into the dev folder is read by check(),
 * which applies it to the store. The hook then captures through the ports about 2 s later and
 * afterwards puts the store's state back. RecordingPorts stands in for the real capture, copying
 * the store's visible state at each write so a test can see what was on screen at that moment. The
 * fixture hands the shared store to the ports before building the hook, because writeSnapshot
 * reads it.
 */
#include <gtest/gtest.h>

#include "app/snapshot_requests.h"
#include "store_fixture.h"

namespace viri {
namespace {

using test::writeText;

class RecordingPorts final : public SnapshotPorts {
 public:
  // Returns false while hasSettings is false, so a test can see a settings capture refused.
  // Otherwise the panel counts as open until closeSettingsAfterSnapshot clears the flag.
  bool openSettingsForSnapshot() override {
    if (!hasSettings) return false;
    settingsOpen = true;
    return true;
  }
  void closeSettingsAfterSnapshot() override { settingsOpen = false; }
  // Keeps only the file name of the base path, plus the activity state, capsule flag and accent as
  // they stand at this moment. This is why `store` must be set before any capture.
  bool writeSnapshot(Target target, const std::filesystem::path& base) override {
    written.push_back({target, base.filename().string(), store->activityState.get(), store->showCommandCapsule.get(),
                       store->config->borderAccent});
    return true;
  }
  struct Shot {
    Target target;
    std::string name;
    MascotActivityState state;
    bool capsule;
    std::string accent;
  };
  std::shared_ptr<RealVirirodadStore> store;
  bool hasSettings = true;
  bool settingsOpen = false;
  std::vector<Shot> written;
};

class SnapshotRequestsTest : public test::StoreFixture {
 protected:
  void SetUp() override {
    startAndSettle();
    // The ports dereference the store on every write, so they need it before the hook exists and
    // can schedule a capture.
    ports->store = store;
    hook = std::make_unique<SnapshotRequests>(store, ports, devDir);
  }
  // Writes the file where the hook looks for it. Nothing happens until the next check().
  void request(const std::string& json) { writeText(devDir / "snapshot-request.json", json); }

  std::shared_ptr<RecordingPorts> ports = std::make_shared<RecordingPorts>();
  std::unique_ptr<SnapshotRequests> hook;
};

// An empty request uses the default tag, which gives the name "mascot-shot". It consumes the
// request file, creates the snapshots folder and hides the current subtitle at once.
TEST_F(SnapshotRequestsTest, AnEmptyRequestCapturesThePanelAndPutsEverythingBack) {
  store->subtitle.set("old news");
  request("{}");
  hook->check();
  EXPECT_FALSE(std::filesystem::exists(devDir / "snapshot-request.json"));
  EXPECT_TRUE(std::filesystem::is_directory(devDir / "snapshots"));
  EXPECT_FALSE(store->subtitle.get());
  // Worked timing: 1.9 s after check() nothing is written, and the next 0.1 s reaches the 2 s mark
  // where exactly one panel capture happens.
  scheduler->advanceBy(1.9);
  EXPECT_TRUE(ports->written.empty());
  scheduler->advanceBy(0.1);
  ASSERT_EQ(ports->written.size(), 1u);
  EXPECT_EQ(ports->written[0].name, "mascot-shot");
  EXPECT_EQ(ports->written[0].target, SnapshotPorts::Target::panel);
}

// With settings true there are two writes, the panel first and then the settings window, both
// named with the tag. Everything the request set is undone after the captures except the subtitle.
TEST_F(SnapshotRequestsTest, TheRequestedStateIsShownWhileCapturedAndRestoredAfter) {
  request(R"({"tag": "t1", "accent": "rose", "lang": "de", "subtitle": "Hallo", "capsule": true,
              "state": "thinking", "settings": true})");
  hook->check();
  EXPECT_EQ(store->config->borderAccent, "rose");
  EXPECT_EQ(store->config->appLanguage, "de");
  EXPECT_EQ(store->subtitle.get(), "Hallo");
  EXPECT_TRUE(store->showCommandCapsule.get());
  EXPECT_EQ(store->commandInput.get(), "");  // No input: an empty capsule.
  EXPECT_TRUE(ports->settingsOpen);
  scheduler->advanceBy(2);
  ASSERT_EQ(ports->written.size(), 2u);
  EXPECT_EQ(ports->written[0].name, "mascot-t1");
  EXPECT_EQ(ports->written[0].state, MascotActivityState::thinking);
  EXPECT_TRUE(ports->written[0].capsule);
  EXPECT_EQ(ports->written[0].accent, "rose");
  EXPECT_EQ(ports->written[1].name, "settings-t1");
  // The restored values are the fixture's own: a cyan accent and no app language.
  EXPECT_EQ(store->config->borderAccent, "cyan");
  EXPECT_EQ(store->config->appLanguage, std::nullopt);
  EXPECT_FALSE(store->showCommandCapsule.get());
  EXPECT_EQ(store->activityState.get(), MascotActivityState::idle);
  EXPECT_FALSE(ports->settingsOpen);
  EXPECT_EQ(store->subtitle.get(), "Hallo");  // It hides itself later.
  // 2 s plus 18.1 s: the subtitle the request set hides on its own timer, about 20 s after it was
  // shown.
  scheduler->advanceBy(18.1);
  EXPECT_FALSE(store->subtitle.get());
}

// Values outside the exact known set are ignored: "Rose" with a capital, an unknown state, "yes"
// for settings and a numeric tag. The capture then falls back to the defaults, while "restore":
// false leaves the capsule and its input in place afterwards.
TEST_F(SnapshotRequestsTest, RestoreFalseKeepsTheStateAndUnknownValuesChangeNothing) {
  request(R"({"accent": "Rose", "state": "dancing", "capsule": true, "input": "draft", "restore": false,
              "settings": "yes", "tag": 7})");
  hook->check();
  EXPECT_EQ(store->config->borderAccent, "cyan");
  EXPECT_EQ(store->activityState.get(), MascotActivityState::idle);
  EXPECT_EQ(store->commandInput.get(), "draft");
  EXPECT_FALSE(ports->settingsOpen);
  scheduler->advanceBy(2);
  ASSERT_EQ(ports->written.size(), 1u);
  EXPECT_EQ(ports->written[0].name, "mascot-shot");
  EXPECT_TRUE(store->showCommandCapsule.get());
}

// Half-written JSON is left in place so a later check() can read the finished file. A tag holding
// path parts is dropped for the default name, so the write stays inside the snapshots folder.
TEST_F(SnapshotRequestsTest, ABrokenRequestStaysForTheNextLookAndATagCannotLeaveTheFolder) {
  request("{\"tag\": ");
  hook->check();
  EXPECT_TRUE(std::filesystem::exists(devDir / "snapshot-request.json"));
  request(R"({"tag": "../../escape"})");
  hook->check();
  scheduler->advanceBy(2);
  ASSERT_EQ(ports->written.size(), 1u);
  EXPECT_EQ(ports->written[0].name, "mascot-shot");
}

}  // namespace
}  // namespace viri
