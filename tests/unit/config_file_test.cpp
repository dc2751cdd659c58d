#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>

#include "core/json_util.h"
#include "store_fixture.h"

namespace viri {
namespace {

using test::readText;
using test::writeText;

std::string fileWith(const std::function<void(LocalVirirodadConfig&)>& edit) {
  auto c = makeDefaultConfig("2026-01-01T00:00:00Z");
  c.qenMascotDefaultApplied = true;
  edit(c);
  return *encodeConfig(c);
}

std::vector<std::filesystem::path> rejectedCopies(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> out;
  if (!std::filesystem::exists(dir)) return out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().filename().string().find(".rejected-") != std::string::npos) out.push_back(e.path());
  }
  return out;
}

class ConfigFile : public test::StoreFixture {};

TEST_F(ConfigFile, WithNoFileTheDefaultsAreWrittenToBothPlaces) {
  startStore();
  EXPECT_EQ(readText(devFile), readText(userFile));
  auto decoded = decodeConfig(readText(devFile));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->updatedAt, "2026-01-01T00:00:00Z");
  EXPECT_EQ(readText(devFile).rfind("{\n  \"borderAccent\" : \"cyan\",", 0), 0u);
  EXPECT_TRUE(store->lastSavedFlash.get());
  EXPECT_TRUE(rejectedCopies(devDir).empty());
}

TEST_F(ConfigFile, TheDevelopmentCopyWinsOverTheUserCopy) {
  writeText(devFile, fileWith([](auto& c) { c.dotAgentName = "Dev"; }));
  writeText(userFile, fileWith([](auto& c) { c.dotAgentName = "User"; }));
  startStore();
  EXPECT_EQ(store->config->dotAgentName, "Dev");
  EXPECT_FALSE(store->lastSavedFlash.get());  // Nothing needed saving.
}

TEST_F(ConfigFile, ARejectedDevelopmentCopyLetsTheUserCopyWinAndIsKeptAside) {
  const std::string broken = fileWith([](auto& c) { c.dotAgentName = "Typo"; }) + ",";
  writeText(devFile, broken);
  writeText(userFile, fileWith([](auto& c) {
              c.dotAgentName = "User";
              c.appLanguage = "de";
            }));
  startStore();
  EXPECT_EQ(store->config->dotAgentName, "User");
  EXPECT_EQ(l10n.code(), "de");
  auto copies = rejectedCopies(devDir);
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(readText(copies[0]), broken);
  EXPECT_EQ(copies[0].filename(), "local-config.json.rejected-20260101T000000Z");

  store->saveConfigToDisk();
  EXPECT_EQ(decodeConfig(readText(devFile))->dotAgentName, "User");
}

TEST_F(ConfigFile, AFileMissingARequiredKeyIsReplacedByDefaultsButKeptAside) {
  auto doc = Json::parse(fileWith([](auto& c) { c.dotAgentName = "Mine"; }));
  doc.erase("verifiedAccounts");
  writeText(devFile, doc.dump());
  startStore();
  EXPECT_EQ(store->config->dotAgentName, "Vantrel");
  EXPECT_EQ(decodeConfig(readText(devFile))->dotAgentName, "Vantrel");
  auto copies = rejectedCopies(devDir);
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(readText(copies[0]), doc.dump());
  // The defaults path changes no language and applies no migration.
  EXPECT_EQ(l10n.code(), "en");
  EXPECT_FALSE(store->config->qenMascotDefaultApplied);
}

TEST_F(ConfigFile, TheOneTimeMascotDefaultIsSavedOnceRightAfterStartUp) {
  writeText(devFile, fileWith([](auto& c) {
              c.qenMascotDefaultApplied = false;
              c.selectedDotMascot = "Iggy";
              c.customURLs["ravo"] = "https://chatgpt.com/";
            }));
  int saves = 0;
  startStore();
  auto sub = store->lastSavedFlash.observe([&](bool on) { saves += on ? 1 : 0; });
  EXPECT_EQ(decodeConfig(readText(devFile))->selectedDotMascot, "Iggy");  // Not yet: the save is posted.
  scheduler->advanceBy(1.0);
  EXPECT_EQ(saves, 1);
  auto onDisk = decodeConfig(readText(devFile));
  EXPECT_EQ(onDisk->selectedDotMascot, "orb");
  EXPECT_EQ(onDisk->qenMascotDefaultApplied, true);
  EXPECT_EQ(onDisk->customURLs.at("ravo"), DEFAULT_DOT_AGENT_URL);
  EXPECT_EQ(onDisk, decodeConfig(readText(userFile)));
}

TEST_F(ConfigFile, AMissingDevelopmentFolderDoesNotStopTheUserCopy) {
  std::filesystem::remove_all(devDir);
  startStore();
  EXPECT_FALSE(std::filesystem::exists(devFile));
  EXPECT_TRUE(decodeConfig(readText(userFile)));
}

TEST_F(ConfigFile, UnreadableOrHugeCandidatesAreSkippedWithoutLoss) {
  std::filesystem::create_directories(devFile);  // A folder where the file should be.
  std::string huge = fileWith([](auto& c) { c.dotAgentName = "Huge"; });
  huge.insert(1, std::string(9u << 20, ' '));
  writeText(userFile, huge);
  startStore();
  EXPECT_EQ(store->config->dotAgentName, "Vantrel");
  ASSERT_EQ(rejectedCopies(userFile.parent_path()).size(), 1u);
  EXPECT_EQ(std::filesystem::file_size(rejectedCopies(userFile.parent_path())[0]), huge.size());
}

TEST_F(ConfigFile, SavingStampsTheTimeAndTheFlashEndsAfterTheFirstSave) {
  startStore();
  scheduler->advanceBy(2.0);
  EXPECT_FALSE(store->lastSavedFlash.get());
  store->saveConfigToDisk();
  EXPECT_EQ(store->config->updatedAt, "2026-01-01T00:00:02Z");
  scheduler->advanceBy(1.0);
  store->saveConfigToDisk();
  EXPECT_TRUE(store->lastSavedFlash.get());
  scheduler->advanceBy(0.4);
  EXPECT_FALSE(store->lastSavedFlash.get());
}

TEST_F(ConfigFile, SwitchingLanguageIsSavedAndClearsTheVoiceNote) {
  startStore();
  store->voiceNote.set("old");
  store->setAppLanguage("ja");
  EXPECT_EQ(l10n.code(), "ja");
  EXPECT_FALSE(store->voiceNote.get());
  EXPECT_EQ(decodeConfig(readText(devFile))->appLanguage, "ja");
  store->setAppLanguage(std::nullopt);
  EXPECT_EQ(l10n.code(), "en");
  EXPECT_EQ(readText(devFile).find("appLanguage"), std::string::npos);
}

// "Saved" is shown only for a save that wrote every copy; one that could not
// (a folder the user may not write, a folder where the file should be) says so
// until a save succeeds again.
TEST_F(ConfigFile, ASaveThatCannotWriteIsReportedInsteadOfSaved) {
  startStore();
  scheduler->advanceBy(2.0);
  ASSERT_FALSE(store->lastSaveFailed.get());
  {
    test::OrdinaryUser user(temp.path());
    std::filesystem::permissions(userFile.parent_path(),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    store->config.mutate([](auto& c) { c.dotAgentName = "Lost"; });
    store->saveConfigToDisk();
    EXPECT_TRUE(store->lastSaveFailed.get());
    EXPECT_FALSE(store->lastSavedFlash.get());
    EXPECT_NE(decodeConfig(readText(userFile))->dotAgentName, "Lost");
    std::filesystem::permissions(userFile.parent_path(), std::filesystem::perms::owner_all);
    store->saveConfigToDisk();
    EXPECT_FALSE(store->lastSaveFailed.get());
    EXPECT_TRUE(store->lastSavedFlash.get());
  }
  EXPECT_EQ(decodeConfig(readText(userFile))->dotAgentName, "Lost");

  std::filesystem::remove(devFile);
  std::filesystem::create_directories(devFile);  // A folder where the file should be.
  store->saveConfigToDisk();
  EXPECT_TRUE(store->lastSaveFailed.get());
  // The development folder of the machine a release was built on is not there
  // on the user's: its copy is not asked for, and the save counts as whole.
  std::filesystem::remove_all(devDir);
  store->saveConfigToDisk();
  EXPECT_FALSE(store->lastSaveFailed.get());
}

// Dotfile managers keep the configuration elsewhere and link it into place; the
// user may also have made it private. A save keeps both.
TEST_F(ConfigFile, ASaveWritesThroughALinkAndKeepsTheFilesMode) {
  const auto kept = temp.path() / "dotfiles" / "virirodad.json";
  writeText(kept, fileWith([](auto& c) { c.dotAgentName = "Linked"; }));
  std::filesystem::permissions(kept, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::filesystem::create_directories(userFile.parent_path());
  std::filesystem::create_symlink("../../dotfiles/virirodad.json", userFile);
  std::filesystem::remove(devFile);
  startStore();
  ASSERT_EQ(store->config->dotAgentName, "Linked");
  store->config.mutate([](auto& c) { c.dotAgentName = "Saved"; });
  store->saveConfigToDisk();
  EXPECT_TRUE(std::filesystem::is_symlink(userFile));
  EXPECT_EQ(decodeConfig(readText(kept))->dotAgentName, "Saved");
  EXPECT_EQ(std::filesystem::status(kept).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // Nothing was left beside the link or the file.
  for (const auto& dir : {userFile.parent_path(), kept.parent_path()}) {
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
      EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
    }
  }
}

// A file left unreadable (mode 000, or root's after a run under sudo) is never
// replaced: the program runs on defaults in memory, says so, and saves nothing
// until the file can be read again, which then is kept aside first.
TEST_F(ConfigFile, AnUnreadableFileIsNeverSavedOver) {
  const std::string mine = fileWith([](auto& c) { c.dotAgentName = "Mine"; });
  writeText(userFile, mine);
  std::filesystem::permissions(userFile, std::filesystem::perms::none);
  test::OrdinaryUser user(temp.path());
  startStore();
  EXPECT_EQ(store->config->dotAgentName, "Vantrel");  // The defaults, in memory.
  const auto warning = l10n.t("diag.configUnreadable", {{"path", userFile.string()}});
  EXPECT_NE(store->connectionDiagnostic.get().find(warning), std::string::npos);
  store->config.mutate([](auto& c) { c.dotAgentName = "Changed"; });
  store->saveConfigToDisk();
  EXPECT_TRUE(store->lastSaveFailed.get());
  EXPECT_FALSE(store->lastSavedFlash.get());
  store->showConnectionDiagnostic("Connecting…");
  EXPECT_EQ(store->connectionDiagnostic.get(), "Connecting… · " + warning);
  EXPECT_FALSE(std::filesystem::exists(devFile));  // No copy that would be read first next time.
  EXPECT_TRUE(rejectedCopies(userFile.parent_path()).empty());

  std::filesystem::permissions(userFile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(readText(userFile), mine);
  store->saveConfigToDisk();
  EXPECT_EQ(decodeConfig(readText(userFile))->dotAgentName, "Changed");
  const auto copies = rejectedCopies(userFile.parent_path());
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(readText(copies[0]), mine);
  store->showConnectionDiagnostic("Connecting…");
  EXPECT_EQ(store->connectionDiagnostic.get(), "Connecting…");
}

// The copy of a rejected file fails part way (here at a file size limit, as on a
// full disk): nothing half-written stays, and the file is not replaced.
TEST_F(ConfigFile, ACopyThatFailsPartWayLeavesNothingAndKeepsTheFile) {
  const std::string broken = "{ \"dotAgentName\": \"" + std::string(64 * 1024, 'x');
  writeText(userFile, broken);
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  small.rlim_cur = 16 * 1024;
  auto* previous = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  startStore();
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, previous);
  EXPECT_EQ(readText(userFile), broken);
  for (const auto& e : std::filesystem::directory_iterator(userFile.parent_path())) {
    EXPECT_EQ(e.path().filename(), "config.json") << "left behind: " << e.path();
  }
}

TEST_F(ConfigFile, WhatInterruptedSavesLeftIsRemovedAtStart) {
  const std::vector<std::filesystem::path> stale = {userFile.parent_path() / ".config.json.tmp-123",
                                                    devDir / ".local-config.json.tmp-98765",
                                                    devDir / ".webview-debug.json.tmp-1"};
  const std::vector<std::filesystem::path> others = {userFile.parent_path() / ".config.json.tmp-12x",
                                                     devDir / ".notes.txt.tmp-1", devDir / "local-config.json.tmp-1"};
  for (const auto& p : stale) writeText(p, "{");
  for (const auto& p : others) writeText(p, "{");
  startStore();
  for (const auto& p : stale) EXPECT_FALSE(std::filesystem::exists(p)) << p;
  for (const auto& p : others) EXPECT_TRUE(std::filesystem::exists(p)) << p;
}

}  // namespace
}  // namespace viri
