// The one menu of the program, as plain values: the mascot's context menu and the
// status item's menu are both built from it, fresh from the current state each time
// they open. The toolkit code turns it into widgets and hands chosen commands back.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "config/l10n.h"
#include "config/local_config.h"

namespace viri {

enum class MenuCommand {
  none,
  installUpdate,
  openSettings,
  triggerLiveVoice,
  selectLanguage,
  selectVoice,
  toggleAgentVoice,
  toggleVoiceReadback,
  renameMascot,
  selectDotMascot,
  selectAssistant,
  checkUpdates,
  quit,
};

struct MenuEntry {
  bool separator = false;
  std::string title;
  MenuCommand command = MenuCommand::none;
  std::optional<std::string> value;  // What a choice selects.
  bool checked = false;
  bool enabled = true;
  char accelerator = 0;  // With the platform's command modifier; 0 for none.
  std::vector<MenuEntry> submenu;
  bool operator==(const MenuEntry&) const = default;
};

struct MenuState {
  LocalVirirodadConfig config;
  std::optional<std::string> updateVersion;  // An update that can be installed.
  bool isUpdating = false;
  bool realConnectionVerified = false;
  std::string mascotName;
};

std::vector<MenuEntry> buildContextMenu(const MenuState& state, L10n& l10n);

}  // namespace viri
