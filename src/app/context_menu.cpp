/*
 * Builds the menu as a tree of plain MenuEntry values from a MenuState snapshot and the localizer,
 * in a fixed order from top to bottom: an optional update entry, the connection line and settings,
 * live voice, the language and voice submenus, rename, the character and pet submenus, the
 * assistant list, then the update check and quit. Small helpers make separators, plain commands
 * and checkable choices. A choice carries the value its command applies, and it is checked when
 * that value matches the configuration. Nothing is kept between calls, so each result reflects
 * only the state passed in.
 */
#include "app/context_menu.h"

#include "config/app_language.h"
#include "mascot/official_dot.h"
#include "websession/assistant_catalog.h"

namespace viri {

namespace {

// A separator has no title or command; only its flag is set.
MenuEntry separator() {
  MenuEntry e;
  e.separator = true;
  return e;
}

MenuEntry item(std::string title, MenuCommand command, char accelerator = 0) {
  MenuEntry e;
  e.title = std::move(title);
  e.command = command;
  e.accelerator = accelerator;
  return e;
}

// A choice's value is handed back with its command when it is picked; its accelerator stays 0, so
// no choice has a key.
MenuEntry choice(std::string title, MenuCommand command, std::string value, bool checked) {
  MenuEntry e = item(std::move(title), command);
  e.value = std::move(value);
  e.checked = checked;
  return e;
}

}  // namespace

std::vector<MenuEntry> buildContextMenu(const MenuState& state, L10n& l10n) {
  const auto& c = state.config;
  std::vector<MenuEntry> menu;

  // The update entry and its separator appear only when an installable version is known. While
  // installing, the entry stays visible but disabled, so the install cannot be started twice.
  if (state.updateVersion) {
    MenuEntry update = item(l10n.t("update.menu", {{"version", *state.updateVersion}}), MenuCommand::installUpdate);
    update.enabled = !state.isUpdating;
    menu.push_back(update);
    menu.push_back(separator());
  }

  // The title shows the connection state, but either way the entry opens the settings.
  menu.push_back(item(state.realConnectionVerified
                          ? l10n.t("menu.dotConnected", {{"agent", state.mascotName}})
                          : l10n.t("menu.loginNeeded", {{"service", currentAssistantFor(c).serviceName}}),
                      MenuCommand::openSettings));
  menu.push_back(item(l10n.t("menu.settings"), MenuCommand::openSettings, ','));
  menu.push_back(item(l10n.t("menu.liveVoice", {{"agent", state.mascotName}}), MenuCommand::triggerLiveVoice, 'v'));

  MenuEntry language = item(l10n.t("menu.language"), MenuCommand::none);
  // "system" is the value that applyMenuCommand turns back into no language; it is checked exactly
  // when no language is stored.
  language.submenu.push_back(choice(l10n.t("lang.system"), MenuCommand::selectLanguage, "system", !c.appLanguage));
  language.submenu.push_back(separator());
  for (const auto& lang : APP_LANGUAGES()) {
    language.submenu.push_back(
        choice(lang.nativeName, MenuCommand::selectLanguage, lang.code, c.appLanguage == lang.code));
  }
  menu.push_back(language);

  // An unset gender counts as female, so with nothing stored the female choice is checked.
  const std::string gender = c.voiceGender.value_or("female");
  MenuEntry voice = item(l10n.t("menu.voice"), MenuCommand::none);
  voice.submenu.push_back(choice(l10n.t("voice.female"), MenuCommand::selectVoice, "female", gender == "female"));
  voice.submenu.push_back(choice(l10n.t("voice.male"), MenuCommand::selectVoice, "male", gender == "male"));
  voice.submenu.push_back(separator());
  MenuEntry agentVoice = item(l10n.t("voice.useAgent"), MenuCommand::toggleAgentVoice);
  // An unset preference shows as on, the same default the toggle command uses when it flips it.
  agentVoice.checked = c.useAgentVoice.value_or(true);
  voice.submenu.push_back(agentVoice);
  MenuEntry readback = item(l10n.t("voice.enabled"), MenuCommand::toggleVoiceReadback);
  readback.checked = c.voiceReadbackEnabled;
  voice.submenu.push_back(readback);
  menu.push_back(voice);

  menu.push_back(item(l10n.t("menu.rename"), MenuCommand::renameMascot));
  menu.push_back(separator());

  MenuEntry character = item(l10n.t("menu.character"), MenuCommand::none);
  // The orb comes ahead of the official characters; one command serves this list and the pet list
  // alike.
  character.submenu.push_back(
      choice(l10n.t("settings.orb"), MenuCommand::selectDotMascot, "orb", c.selectedDotMascot == "orb"));
  character.submenu.push_back(separator());
  for (const auto& name : OFFICIAL_DOT_CHARACTERS()) {
    character.submenu.push_back(choice(name, MenuCommand::selectDotMascot, name, c.selectedDotMascot == name));
  }
  menu.push_back(character);
  MenuEntry pet = item(l10n.t("menu.pet"), MenuCommand::none);
  for (const auto& name : OFFICIAL_DOT_PETS()) {
    pet.submenu.push_back(choice(name, MenuCommand::selectDotMascot, name, c.selectedDotMascot == name));
  }
  menu.push_back(pet);
  menu.push_back(separator());

  // The disabled header labels the assistant entries that follow at the top level, not in a
  // submenu.
  MenuEntry header = item(l10n.t("menu.lockHeader"), MenuCommand::none);
  header.enabled = false;
  menu.push_back(header);
  for (const auto& a : REAL_ASSISTANTS()) {
    // An assistant marked coming soon is listed but disabled and has no command, so it cannot be
    // picked; its id is still stored as the entry's value.
    if (a.comingSoon) {
      MenuEntry soon = item(a.name + " (" + l10n.t("common.comingSoon") + ")", MenuCommand::none);
      soon.value = a.id;
      soon.enabled = false;
      menu.push_back(soon);
    } else {
      menu.push_back(
          choice(a.name + " · " + a.serviceName, MenuCommand::selectAssistant, a.id, c.selectedAssistantId == a.id));
    }
  }
  menu.push_back(separator());
  menu.push_back(item(l10n.t("update.check"), MenuCommand::checkUpdates));
  menu.push_back(item(l10n.t("common.quit"), MenuCommand::quit, 'q'));
  return menu;
}

}  // namespace viri
