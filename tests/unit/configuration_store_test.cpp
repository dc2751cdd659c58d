/*
 * Runs ConfigurationStore alone on a virtual scheduler and a temporary folder, wired to its own
 * published values and a save counter. One test loads a file that needs migration and checks the
 * posted save, the matching user copy and how long the flash lasts. The other test destroys the
 * store while a timer is pending and checks that the timer never fires.
 */
#include <gtest/gtest.h>

#include "config/configuration_store.h"
#include "core/virtual_scheduler.h"
#include "store_fixture.h"

namespace viri {
namespace {

// The configuration files on their own: no store, no web engine.
class ConfigurationFiles : public ::testing::Test {
 protected:
  VirtualScheduler scheduler;
  test::TempDir temp;
  L10n l10n{{{VIRI_SOURCE_I18N_DIR}, [] { return std::vector<std::string>{"en"}; }}};
  Published<LocalVirirodadConfig> config{makeDefaultConfig("2026-01-01T00:00:00Z")};
  Published<bool> flash{false};
  Published<bool> failed{false};
  Published<std::string> path;
  int saves = 0;
  // Parts takes the scheduler, localisation, config, flash, failure flag, loaded path, development
  // folder, user config folder and a callback run on each save. The user copy goes to
  // QENVirirodad/config.json under the config folder.
  std::shared_ptr<ConfigurationStore> files = std::make_shared<ConfigurationStore>(ConfigurationStore::Parts{
      scheduler, l10n, config, flash, failed, path, temp.path() / "dev", temp.path() / "config", [this] { ++saves; }});
};

TEST_F(ConfigurationFiles, AMigratedFileIsSavedOnceAndTheFlashGoesOutAfterItsTime) {
  std::filesystem::create_directories(temp.path() / "dev");
  auto old = makeDefaultConfig("2025-01-01T00:00:00Z");  // Without the mascot default applied.
  test::writeText(temp.path() / "dev" / "local-config.json", *encodeConfig(old));
  files->load();
  EXPECT_EQ(path.get(), (temp.path() / "dev" / "local-config.json").string());
  EXPECT_EQ(saves, 0);
  // load only posts the save the migration asked for, so nothing is written until the scheduler
  // runs.
  scheduler.runUntilIdle();  // The save the migration asked for.
  EXPECT_EQ(saves, 1);
  EXPECT_TRUE(flash.get());
  EXPECT_EQ(test::readText(temp.path() / "dev" / "local-config.json"),
            test::readText(temp.path() / "config" / "QENVirirodad" / "config.json"));
  // The flash is still on after the save and is off once 1.4 seconds have passed.
  scheduler.advanceBy(1.4);
  EXPECT_FALSE(flash.get());
}

TEST_F(ConfigurationFiles, ItsTimersStopWithIt) {
  files->save();
  EXPECT_TRUE(flash.get());
  files.reset();
  // Dropping the only shared_ptr destroys the store, so if a timer still ran, the flash would turn
  // off.
  scheduler.advanceBy(5);
  EXPECT_TRUE(flash.get());  // Nothing ran after the component was gone.
}

}  // namespace
}  // namespace viri
