/*
 * Checks the order, titles, accelerators and check marks that buildContextMenu gives for a
 * MenuState, and what applyMenuCommand does to a running store. Entries are found by their
 * localised title, and a missing title throws, so a changed string fails the test by name.
 * MenuCommands starts a full store fixture. It checks that store commands return true and are
 * saved, and that desktop-only commands return false.
 */
#include <gtest/gtest.h>

#include "app/context_menu.h"
#include "app/menu_commands.h"
#include "config/app_language.h"
#include "mascot/official_dot.h"
#include "store_fixture.h"
#include "websession/assistant_catalog.h"

namespace viri {
namespace {

class ContextMenu : public ::testing::Test {
 protected:
  std::vector<MenuEntry> build() { return buildContextMenu(state, l10n); }
  static const MenuEntry& titled(const std::vector<MenuEntry>& menu, const std::string& title) {
    for (const auto& e : menu) {
      if (e.title == title) return e;
    }
    throw std::runtime_error("no entry " + title);
  }
  static std::vector<std::string> checked(const std::vector<MenuEntry>& menu) {
    std::vector<std::string> out;
    for (const auto& e : menu) {
      if (e.checked) out.push_back(e.title);
    }
    return out;
  }

  L10n l10n{{{VIRI_SOURCE_I18N_DIR}, [] { return std::vector<std::string>{"en"}; }}};
  // The locale list holds only English, so titles built here with l10n.t match the ones the menu
  // builds.
  MenuState state{makeDefaultConfig("2026-01-01T00:00:00Z"), std::nullopt, false, false, "Vantrel"};
};

TEST_F(ContextMenu, ItemsInOrderWithHeaderUpdateAndAccelerators) {
  auto menu = build();
  EXPECT_EQ(menu[0].title, l10n.t("menu.loginNeeded", {{"service", currentAssistantFor(state.config).serviceName}}));
  EXPECT_EQ(menu[0].command, MenuCommand::openSettings);
  EXPECT_EQ(menu[1].accelerator, ',');
  EXPECT_EQ(menu[2].title, l10n.t("menu.liveVoice", {{"agent", "Vantrel"}}));
  EXPECT_EQ(menu[2].accelerator, 'v');
  EXPECT_EQ(menu.back().command, MenuCommand::quit);
  EXPECT_EQ(menu.back().accelerator, 'q');
  std::vector<std::string> shape;
  for (const auto& e : menu) shape.push_back(e.separator ? "-" : e.submenu.empty() ? "i" : "s");
  const std::size_t n = REAL_ASSISTANTS().size();
  // In the shape, "i" is an item, "s" a submenu and "-" a separator. Eleven fixed entries come
  // first, then one item for each catalog assistant, then a separator and two items, with quit
  // last.
  std::vector<std::string> expected = {"i", "i", "i", "s", "s", "i", "-", "s", "s", "-", "i"};
  expected.insert(expected.end(), n, "i");
  expected.insert(expected.end(), {"-", "i", "i"});
  EXPECT_EQ(shape, expected);

  // With a verified connection and an update in progress, row 0 becomes the disabled update entry,
  // a separator follows, and row 2 shows the connected title.
  state.realConnectionVerified = true;
  state.updateVersion = "2.0";
  state.isUpdating = true;
  menu = build();
  EXPECT_EQ(menu[0].title, l10n.t("update.menu", {{"version", "2.0"}}));
  EXPECT_FALSE(menu[0].enabled);
  EXPECT_TRUE(menu[1].separator);
  EXPECT_EQ(menu[2].title, l10n.t("menu.dotConnected", {{"agent", "Vantrel"}}));
}

TEST_F(ContextMenu, CheckMarksFollowTheConfiguration) {
  auto menu = build();
  // By default the language "system" is checked, and the agent voice is checked even though
  // useAgentVoice is unset.
  EXPECT_EQ(checked(titled(menu, l10n.t("menu.language")).submenu), std::vector<std::string>{l10n.t("lang.system")});
  EXPECT_EQ(checked(titled(menu, l10n.t("menu.voice")).submenu),
            (std::vector<std::string>{l10n.t("voice.female"), l10n.t("voice.useAgent"), l10n.t("voice.enabled")}));
  EXPECT_EQ(checked(titled(menu, l10n.t("menu.character")).submenu), std::vector<std::string>{l10n.t("settings.orb")});

  state.config.appLanguage = "de";
  state.config.voiceGender = "male";
  state.config.useAgentVoice = false;
  // A mascot name found in neither list leaves both the character and pet submenus without a check
  // mark.
  state.config.selectedDotMascot = "Someone else";
  menu = build();
  EXPECT_EQ(checked(titled(menu, l10n.t("menu.language")).submenu), std::vector<std::string>{"Deutsch"});
  EXPECT_EQ(checked(titled(menu, l10n.t("menu.voice")).submenu),
            (std::vector<std::string>{l10n.t("voice.male"), l10n.t("voice.enabled")}));
  EXPECT_TRUE(checked(titled(menu, l10n.t("menu.character")).submenu).empty());
  EXPECT_TRUE(checked(titled(menu, l10n.t("menu.pet")).submenu).empty());

  state.config.selectedDotMascot = OFFICIAL_DOT_PETS().back();
  EXPECT_EQ(checked(titled(build(), l10n.t("menu.pet")).submenu), std::vector<std::string>{OFFICIAL_DOT_PETS().back()});
}

TEST_F(ContextMenu, TheAssistantListMarksTheSelectedOneAndDisablesWhatIsComingSoon) {
  const auto menu = build();
  int selected = 0;
  for (const auto& a : REAL_ASSISTANTS()) {
    if (a.comingSoon) {
      // A coming-soon entry carries the suffix, is disabled, has no command and is never checked.
      // Every other entry is titled "name · service", selects its own id, and exactly one of them
      // is checked.
      const auto& e = titled(menu, a.name + " (" + l10n.t("common.comingSoon") + ")");
      EXPECT_FALSE(e.enabled);
      EXPECT_EQ(e.command, MenuCommand::none);
      EXPECT_FALSE(e.checked);
    } else {
      const auto& e = titled(menu, a.name + " · " + a.serviceName);
      EXPECT_EQ(e.command, MenuCommand::selectAssistant);
      EXPECT_EQ(e.value, a.id);
      selected += e.checked ? 1 : 0;
    }
  }
  EXPECT_EQ(selected, 1);
  EXPECT_FALSE(titled(menu, l10n.t("menu.lockHeader")).enabled);
}

class MenuCommands : public test::StoreFixture {
 protected:
  void SetUp() override { startAndSettle(); }
};

TEST_F(MenuCommands, TogglesSaveAndChoicesReachTheStore) {
  // useAgentVoice starts unset, which counts as on, so one toggle stores false, and the
  // development file holds the saved value.
  EXPECT_TRUE(applyMenuCommand(*store, MenuCommand::toggleAgentVoice, std::nullopt));
  EXPECT_EQ(store->config->useAgentVoice, false);  // No value counted as on.
  EXPECT_EQ(decodeConfig(test::readText(devFile))->useAgentVoice, false);
  applyMenuCommand(*store, MenuCommand::toggleVoiceReadback, std::nullopt);
  EXPECT_FALSE(decodeConfig(test::readText(devFile))->voiceReadbackEnabled);

  applyMenuCommand(*store, MenuCommand::selectLanguage, "de");
  EXPECT_EQ(store->config->appLanguage, "de");
  // "system" clears appLanguage back to nullopt instead of storing the word.
  applyMenuCommand(*store, MenuCommand::selectLanguage, "system");
  EXPECT_EQ(store->config->appLanguage, std::nullopt);
  applyMenuCommand(*store, MenuCommand::selectDotMascot, std::nullopt);  // No value: nothing.
  EXPECT_EQ(store->config->selectedDotMascot, "orb");
  applyMenuCommand(*store, MenuCommand::selectAssistant, "grokbot");
  // Choosing another assistant opens a confirmation alert instead of switching at once.
  EXPECT_EQ(alerts->open.size(), 1u);  // The switch asks first.

  // These commands are left to the desktop side, so applyMenuCommand reports them as not handled.
  for (auto desktop : {MenuCommand::openSettings, MenuCommand::renameMascot, MenuCommand::quit}) {
    EXPECT_FALSE(applyMenuCommand(*store, desktop, std::nullopt));
  }
  // menuStateOf carries the mascot's display name and no update version for the fixture's store.
  const auto state = menuStateOf(*store);
  EXPECT_EQ(state.mascotName, "Vantrel");
  EXPECT_FALSE(state.updateVersion);
}

}  // namespace
}  // namespace viri
