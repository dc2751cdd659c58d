// What the menu's commands do to the store. The commands that open windows (the
// settings window, the rename dialog) or end the program belong to the desktop side
// and are not handled here.
#pragma once

#include <optional>
#include <string>

#include "app/context_menu.h"
#include "app/real_store.h"

namespace viri {

// The menu's state, read from the store.
MenuState menuStateOf(const RealVirirodadStore& store);

// Runs a command; false when it is one for the desktop side. A choice without a
// value does nothing.
bool applyMenuCommand(RealVirirodadStore& store, MenuCommand command, const std::optional<std::string>& value);

}  // namespace viri
