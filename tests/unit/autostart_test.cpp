#include "app/autostart.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "store_fixture.h"

namespace viri {
namespace {

using test::readText;
using test::writeText;

const std::string OURS = autostartEntryText("/usr/bin/virirodad");

// An entry the user made their own: a delay, an extra argument, a comment and a
// second group, with CRLF line ends on one line.
const std::string HAND_EDITED =
    "# Started late so that the panel is up first.\n"
    "[Desktop Entry]\n"
    "Type=Application\n"
    "Name=My mascot\r\n"
    "Exec=/usr/bin/virirodad --quiet\n"
    "X-GNOME-Autostart-Delay=20\n"
    "\n"
    "[Desktop Action Other]\n"
    "Name=Other\n";

struct StateCase {
  const char* name;
  FileRead read;
  AutostartState expected;
};

class AutostartStates : public ::testing::TestWithParam<StateCase> {};

TEST_P(AutostartStates, ReadsTheEntryAsTheSessionDoes) {
  EXPECT_EQ(autostartStateOf(GetParam().read), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, AutostartStates,
    ::testing::Values(
        StateCase{"Missing", {ReadStatus::missing, {}}, AutostartState::absent},
        StateCase{"OursOn", {ReadStatus::ok, OURS}, AutostartState::enabled},
        StateCase{"HandEditedWithExtraKeys", {ReadStatus::ok, HAND_EDITED}, AutostartState::enabled},
        StateCase{"Hidden", {ReadStatus::ok, "[Desktop Entry]\nExec=v\nHidden=true\n"}, AutostartState::disabled},
        StateCase{
            "HiddenAsOneWithSpaces", {ReadStatus::ok, "[Desktop Entry]\n  Hidden = 1  \n"}, AutostartState::disabled},
        StateCase{
            "GnomeDisabled", {ReadStatus::ok, OURS + "X-GNOME-Autostart-enabled=false\n"}, AutostartState::disabled},
        // The last of repeated keys is the one the session reads.
        StateCase{"RepeatedKeyLastWins",
                  {ReadStatus::ok, "[Desktop Entry]\nHidden=true\nHidden=false\n"},
                  AutostartState::enabled},
        StateCase{"HiddenInAnotherGroupOnly",
                  {ReadStatus::ok, "[Desktop Entry]\nExec=v\n[Other]\nHidden=true\n"},
                  AutostartState::enabled},
        StateCase{"CommentedOutHidden", {ReadStatus::ok, "[Desktop Entry]\n#Hidden=true\n"}, AutostartState::enabled},
        StateCase{"NotABoolean", {ReadStatus::ok, "[Desktop Entry]\nHidden=yes\n"}, AutostartState::enabled},
        StateCase{"NoDesktopEntryGroup", {ReadStatus::ok, "Exec=v\n"}, AutostartState::unreadable},
        StateCase{"BinaryGarbage", {ReadStatus::ok, std::string("\0\xff[x", 4)}, AutostartState::unreadable},
        StateCase{"Unreadable", {ReadStatus::unreadable, {}}, AutostartState::unreadable},
        StateCase{"Folder", {ReadStatus::notRegular, {}}, AutostartState::unreadable},
        StateCase{"TooLarge", {ReadStatus::tooLarge, {}}, AutostartState::unreadable}),
    [](const auto& param) { return std::string(param.param.name); });

struct ExecCase {
  const char* name;
  const char* path;
  const char* value;
};

class ExecQuoting : public ::testing::TestWithParam<ExecCase> {};

TEST_P(ExecQuoting, QuotesTheProgramPathForTheDesktopEntry) {
  EXPECT_EQ(desktopExecValue(GetParam().path), GetParam().value);
}

// Inside quotes '"', '`', '$' and '\' take a backslash, and every backslash of the
// result is doubled again by the key-file string escape; '%' is doubled anywhere.
INSTANTIATE_TEST_SUITE_P(Paths, ExecQuoting,
                         ::testing::Values(ExecCase{"Plain", "/usr/bin/virirodad", "/usr/bin/virirodad"},
                                           ExecCase{"Space", "/home/a b/V.app/bin/virirodad",
                                                    "\"/home/a b/V.app/bin/virirodad\""},
                                           ExecCase{"SingleQuote", "/o/it's/v", "\"/o/it's/v\""},
                                           ExecCase{"DoubleQuote", "/o/a\"b/v", "\"/o/a\\\\\"b/v\""},
                                           ExecCase{"Dollar", "/o/$HOME/v", "\"/o/\\\\$HOME/v\""},
                                           ExecCase{"Backtick", "/o/`id`/v", "\"/o/\\\\`id\\\\`/v\""},
                                           ExecCase{"Backslash", "/o/a\\b/v", "\"/o/a\\\\\\\\b/v\""},
                                           ExecCase{"PercentUnquoted", "/o/100%/v", "/o/100%%/v"},
                                           ExecCase{"PercentQuoted", "/o/50% off/v", "\"/o/50%% off/v\""},
                                           ExecCase{"Newline", "/o/a\nb/v", "\"/o/a\\nb/v\""},
                                           ExecCase{"Semicolon", "/o/a;b/v", "\"/o/a;b/v\""}),
                         [](const auto& param) { return std::string(param.param.name); });

// The entry file in a private autostart folder, switched through AutostartEntry.
class AutostartOnDisk : public ::testing::Test {
 protected:
  test::TempDir temp;
  std::filesystem::path file = temp.path() / "autostart" / "app.virirodad.Mascot.desktop";
  AutostartEntry entry{file, "/opt/My Apps/V.app/bin/virirodad"};
};

TEST_F(AutostartOnDisk, TurningOnWritesOurEntryAndTurningOffRemovesIt) {
  EXPECT_EQ(entry.state(), AutostartState::absent);
  ASSERT_TRUE(entry.set(true));
  EXPECT_EQ(entry.state(), AutostartState::enabled);
  const auto text = readText(file);
  EXPECT_NE(text.find("\nExec=\"/opt/My Apps/V.app/bin/virirodad\"\n"), std::string::npos) << text;
  EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u);

  ASSERT_TRUE(entry.set(false));
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(entry.state(), AutostartState::absent);
}

// Our entry written by an earlier copy of the program elsewhere (the bundle moved)
// is still ours: turning off removes it rather than leaving a stale file.
TEST_F(AutostartOnDisk, OurEntryWithAnotherProgramPathIsStillRemoved) {
  writeText(file, autostartEntryText("/old/place/virirodad"));
  ASSERT_TRUE(entry.set(false));
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(AutostartOnDisk, AHandEditedEntryIsHiddenAndShownAgainWithItsLinesKept) {
  writeText(file, HAND_EDITED);
  ASSERT_TRUE(entry.set(true));
  EXPECT_EQ(readText(file), HAND_EDITED);  // Already on: not rewritten in our words.

  ASSERT_TRUE(entry.set(false));
  EXPECT_EQ(entry.state(), AutostartState::disabled);
  const std::string hidden = readText(file);
  EXPECT_EQ(hidden,
            "# Started late so that the panel is up first.\n"
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=My mascot\r\n"
            "Exec=/usr/bin/virirodad --quiet\n"
            "X-GNOME-Autostart-Delay=20\n"
            "Hidden=true\n"
            "\n"
            "[Desktop Action Other]\n"
            "Name=Other\n");

  ASSERT_TRUE(entry.set(true));
  EXPECT_EQ(entry.state(), AutostartState::enabled);
  auto expected = hidden;
  expected.replace(expected.find("Hidden=true"), 11, "Hidden=false");
  EXPECT_EQ(readText(file), expected);
}

TEST_F(AutostartOnDisk, TurningOnAnEntryDisabledForGnomeFlipsOnlyThatKey) {
  writeText(file, "[Desktop Entry]\nExec=/usr/bin/virirodad\nX-GNOME-Autostart-enabled=false\nHidden=true\n");
  EXPECT_EQ(entry.state(), AutostartState::disabled);
  ASSERT_TRUE(entry.set(true));
  EXPECT_EQ(readText(file), "[Desktop Entry]\nExec=/usr/bin/virirodad\nX-GNOME-Autostart-enabled=true\nHidden=false\n");
}

// A folder in the entry's place, or a file this user may not read, shows off and is
// never written over.
TEST_F(AutostartOnDisk, WhatCannotBeReadIsLeftAlone) {
  std::filesystem::create_directories(file);
  EXPECT_EQ(entry.state(), AutostartState::unreadable);
  EXPECT_FALSE(entry.set(true));
  EXPECT_TRUE(std::filesystem::is_directory(file));
  std::filesystem::remove(file);

  writeText(file, "[Desktop Entry]\nExec=mine\nHidden=true\n");
  ::chmod(file.c_str(), 0);
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file; the folder case above still ran";
  EXPECT_EQ(entry.state(), AutostartState::unreadable);
  EXPECT_FALSE(entry.set(true));
  EXPECT_FALSE(entry.set(false));
  ::chmod(file.c_str(), 0600);
  EXPECT_EQ(readText(file), "[Desktop Entry]\nExec=mine\nHidden=true\n");
}

// A dotfile manager links the entry to the user's own copy: changes go through the
// link into that copy, and removing our entry removes only the link.
TEST_F(AutostartOnDisk, ALinkedEntryIsWrittenThroughAndOnlyTheLinkIsRemoved) {
  const auto target = temp.path() / "dotfiles" / "mascot.desktop";
  writeText(target, HAND_EDITED);
  std::filesystem::create_directories(file.parent_path());
  std::filesystem::create_symlink(target, file);
  EXPECT_EQ(entry.state(), AutostartState::enabled);

  ASSERT_TRUE(entry.set(false));
  EXPECT_TRUE(std::filesystem::is_symlink(file));
  EXPECT_NE(readText(target).find("\nHidden=true\n"), std::string::npos);

  writeText(target, OURS);
  ASSERT_TRUE(entry.set(false));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(file)));
  EXPECT_EQ(readText(target), OURS);
}

class StoreStartAtLogin : public test::StoreFixture {};

TEST_F(StoreStartAtLogin, PublishesWhatTheEntrySaysAndChangesItThroughTheEntry) {
  writeText(autostartFile, HAND_EDITED);
  startStore();
  EXPECT_TRUE(store->startsAtLogin.get());

  store->setStartAtLogin(false);
  EXPECT_FALSE(store->startsAtLogin.get());
  EXPECT_NE(readText(autostartFile).find("\nHidden=true\n"), std::string::npos);

  // An entry changed by hand is seen when it is read again, as the settings window
  // does on opening.
  writeText(autostartFile, "[Desktop Entry]\nExec=/usr/bin/virirodad\n");
  store->readStartAtLogin();
  EXPECT_TRUE(store->startsAtLogin.get());
}

// The switch follows every announcement: a refused change is announced with the
// old state, so a switch the user flipped goes back.
TEST_F(StoreStartAtLogin, ARefusedChangeAnnouncesTheStateTheFileStillHas) {
  std::filesystem::create_directories(autostartFile);
  startStore();
  std::vector<bool> announced;
  auto subscription = store->startsAtLogin.observe([&](bool on) { announced.push_back(on); });
  store->setStartAtLogin(true);
  EXPECT_EQ(announced, std::vector<bool>{false});
  EXPECT_TRUE(std::filesystem::is_directory(autostartFile));
}

}  // namespace
}  // namespace viri
