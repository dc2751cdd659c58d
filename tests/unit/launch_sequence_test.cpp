#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "app/launch_sequence.h"
#include "store_fixture.h"

namespace viri {
namespace {

class RecordingPorts final : public LaunchPorts {
 public:
  [[nodiscard]] std::optional<ScreenRect> mainScreenVisibleFrame() const override { return frame; }
  void createPanel(ScreenPoint origin) override {
    calls.push_back("createPanel");
    panelOrigin = origin;
  }
  void showMascotView() override { calls.push_back("showMascotView"); }
  void afterPanelShown(std::function<void()> then) override {
    calls.push_back("afterPanelShown");
    panelShown = std::move(then);
  }
  void installPointerMonitor() override { calls.push_back("installPointerMonitor"); }
  void installGlobalShortcut() override { calls.push_back("installGlobalShortcut"); }
  void setupMascotPowerSaving() override { calls.push_back("setupMascotPowerSaving"); }
  void checkSnapshotRequest() override { ++snapshotChecks; }
  void createStatusItem() override { calls.push_back("createStatusItem"); }
  void activate() override { calls.push_back("activate"); }
  void openSettingsWindow() override { calls.push_back("openSettingsWindow"); }
  void presentPanel() override { calls.push_back("presentPanel"); }

  std::optional<ScreenRect> frame = ScreenRect{0, 40, 1920, 1000};
  std::vector<std::string> calls;
  std::optional<ScreenPoint> panelOrigin;
  int snapshotChecks = 0;
  std::function<void()> panelShown;  // What waits for the panel's first frame.
};

class Launch : public test::StoreFixture {
 protected:
  void SetUp() override { startAndSettle(); }
  std::shared_ptr<RecordingPorts> ports = std::make_shared<RecordingPorts>();
};

TEST_F(Launch, SetsUpTheDesktopInItsOrderAndChecksSnapshotsEveryTwoSeconds) {
  LaunchSequence launch(store, ports);
  launch.applicationDidFinishLaunching();
  // The panel first; the rest once it is on screen.
  EXPECT_EQ(ports->calls, (std::vector<std::string>{"createPanel", "showMascotView", "afterPanelShown"}));
  scheduler->advanceBy(4.0);
  EXPECT_EQ(ports->snapshotChecks, 0);
  ASSERT_TRUE(ports->panelShown);
  ports->panelShown();
  EXPECT_EQ(ports->calls,
            (std::vector<std::string>{"createPanel", "showMascotView", "afterPanelShown", "installPointerMonitor",
                                      "installGlobalShortcut", "setupMascotPowerSaving", "createStatusItem",
                                      "activate"}));
  EXPECT_EQ(ports->panelOrigin, (ScreenPoint{1576, 76}));  // The default place on that screen.
  EXPECT_EQ(ports->snapshotChecks, 0);
  scheduler->advanceBy(2.0);
  EXPECT_EQ(ports->snapshotChecks, 1);
  scheduler->advanceBy(4.0);
  EXPECT_EQ(ports->snapshotChecks, 3);

  ports->calls.clear();
  ASSERT_TRUE(store->onOpenSettings);
  store->onOpenSettings();
  launch.activateAgain();
  EXPECT_EQ(ports->calls, (std::vector<std::string>{"openSettingsWindow", "presentPanel"}));
}

TEST_F(Launch, TheSnapshotTimerStopsWithTheSequenceAndTheSettingsHookWithThePorts) {
  {
    LaunchSequence launch(store, ports);
    launch.applicationDidFinishLaunching();
    ports->panelShown();
  }
  scheduler->advanceBy(10.0);
  EXPECT_EQ(ports->snapshotChecks, 0);
  auto weak = std::weak_ptr<RecordingPorts>(ports);
  ports.reset();
  EXPECT_TRUE(weak.expired());
  store->onOpenSettings();  // Does nothing once the desktop side is gone.
}

// The store of the program is made before the panel and started after it: the web
// engine (its first view and context) waits for the panel's first frame, and a
// frame that comes after the sequence is gone starts nothing.
class UnstartedLaunch : public test::StoreFixture {
 protected:
  std::shared_ptr<RecordingPorts> ports = std::make_shared<RecordingPorts>();
};

TEST_F(UnstartedLaunch, TheWebSessionIsMadeOnlyOnceThePanelIsOnScreen) {
  // The panel stands where the user left it, in their language, from its first frame.
  auto saved = makeDefaultConfig("2026-01-01T00:00:00Z");
  saved.posX = 300;
  saved.posY = 200;
  saved.appLanguage = "de";
  test::writeText(devFile, encodeConfig(saved).value());
  startStore(/*startNow=*/false);
  LaunchSequence launch(store, ports);
  launch.applicationDidFinishLaunching();
  EXPECT_EQ(ports->panelOrigin, (ScreenPoint{300, 200}));
  EXPECT_EQ(l10n.code(), "de");
  EXPECT_FALSE(store->started());
  EXPECT_EQ(std::count(engine->log->begin(), engine->log->end(), "createWebView"), 0);
  ports->panelShown();
  EXPECT_TRUE(store->started());
  EXPECT_EQ(std::count(engine->log->begin(), engine->log->end(), "createWebView"), 1);
}

TEST_F(UnstartedLaunch, AFrameAfterTheSequenceIsGoneStartsNothing) {
  startStore(/*startNow=*/false);
  {
    LaunchSequence launch(store, ports);
    launch.applicationDidFinishLaunching();
  }
  ports->panelShown();
  EXPECT_FALSE(store->started());
}


// A release build has no development directory: no snapshot checks, no request
// files, no developer copy of the configuration and no debug log, anywhere.
class ReleaseLaunch : public test::StoreFixture {
 protected:
  void SetUp() override {
    ASSERT_EQ(::chdir(temp.path().c_str()), 0);  // Where a relative path would land.
    devDir.clear();
    startAndSettle();
  }
  void TearDown() override { ASSERT_EQ(::chdir("/"), 0); }
  std::shared_ptr<RecordingPorts> ports = std::make_shared<RecordingPorts>();
};

TEST_F(ReleaseLaunch, KeepsNoDevelopmentFiles) {
  LaunchSequence launch(store, ports);
  launch.applicationDidFinishLaunching();
  scheduler->advanceBy(10.0);
  EXPECT_EQ(ports->snapshotChecks, 0);
  std::ofstream(temp.path() / "test-prompt.txt") << "hello";
  EXPECT_FALSE(store->serveDeveloperRequests());
  store->saveConfigToDisk();
  store->writeWebViewDebugLog(Json{{"note", "x"}});
  EXPECT_TRUE(std::filesystem::exists(userFile));
  EXPECT_EQ(store->configFileURLs(), (std::vector<std::filesystem::path>{userFile}));
  EXPECT_EQ(store->localConfigPath.get(), userFile.string());
  // The fixture makes an empty "dev" folder beside the user's configuration, and
  // the program's own data folder.
  EXPECT_TRUE(std::filesystem::is_empty(temp.path() / "dev"));
  for (const auto& entry : std::filesystem::directory_iterator(temp.path())) {
    const auto name = entry.path().filename();
    EXPECT_TRUE(name == "config" || name == "dev" || name == "data" || name == "test-prompt.txt")
        << entry.path() << " was written";
  }
}

}  // namespace
}  // namespace viri
