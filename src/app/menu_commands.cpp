/*
 * Connects the menu to the store. menuStateOf() copies the store's current values into a MenuState
 * for buildContextMenu(), and applyMenuCommand() carries out a picked entry's command and value on
 * the store. Commands for the desktop side fall through to false, so the caller handles them.
 */
#include "app/menu_commands.h"

namespace viri {

MenuState menuStateOf(const RealVirirodadStore& store) {
  MenuState state;
  state.config = store.config.get();
  if (const auto& update = store.availableUpdate.get()) state.updateVersion = update->version;
  state.isUpdating = store.isUpdating.get();
  state.realConnectionVerified = store.realConnectionVerified.get();
  state.mascotName = store.mascotName();
  return state;
}

bool applyMenuCommand(RealVirirodadStore& store, MenuCommand command, const std::optional<std::string>& value) {
  switch (command) {
    case MenuCommand::installUpdate:
      store.installUpdate();
      return true;
    case MenuCommand::checkUpdates:
      store.checkForUpdates();
      return true;
    case MenuCommand::triggerLiveVoice:
      store.toggleRealWebVoiceMode();
      return true;
    case MenuCommand::selectLanguage:
      // The "system" choice clears the stored language by passing nullopt; any other value is the
      // language code itself.
      if (value) store.setAppLanguage(*value == "system" ? std::nullopt : value);
      return true;
    case MenuCommand::selectVoice:
      if (value) store.setVoiceGender(*value);
      return true;
    case MenuCommand::toggleAgentVoice:
      // An unset useAgentVoice reads as on, matching the menu's checkmark, so the first toggle
      // turns it off. Each toggle is saved at once.
      store.config.mutate([](LocalVirirodadConfig& c) { c.useAgentVoice = !c.useAgentVoice.value_or(true); });
      store.saveConfigToDisk();
      return true;
    case MenuCommand::toggleVoiceReadback:
      store.config.mutate([](LocalVirirodadConfig& c) { c.voiceReadbackEnabled = !c.voiceReadbackEnabled; });
      store.saveConfigToDisk();
      return true;
    case MenuCommand::selectDotMascot:
      if (value) store.selectOfficialDotMascot(*value);
      return true;
    case MenuCommand::selectAssistant:
      if (value) store.confirmAndSelectAssistant(*value);
      return true;
    // none belongs to headers and submenu titles; it counts as handled, with nothing to do.
    case MenuCommand::none:
      return true;
    case MenuCommand::openSettings:
    case MenuCommand::renameMascot:
    case MenuCommand::quit:
      break;
  }
  return false;
}

}  // namespace viri
