// The menu model in GTK widgets: check items for choices, the command accelerators
// shown with the Control key, disabled entries greyed out, submenus. A chosen entry
// hands its command and value to the callback. Screen readers read the items by
// their titles and the menu by the name it is given.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/context_menu.h"

namespace viri {

using MenuCallback = std::function<void(MenuCommand, const std::optional<std::string>&)>;

// A new GtkMenu (floating reference) for the entries.
GtkWidget* buildGtkMenu(const std::vector<MenuEntry>& entries, const MenuCallback& onCommand);
// Replaces the items of an existing menu with the entries.
void refillGtkMenu(GtkWidget* menu, const std::vector<MenuEntry>& entries, const MenuCallback& onCommand);
// The name screen readers give the menu.
void nameGtkMenu(GtkWidget* menu, const std::string& name);

// The rename dialog: the mascot's name in a 260 x 24 field, with Save, Use default
// and Cancel. Returns the name to store ("" for the default), or no value on Cancel.
std::optional<std::string> runRenameDialog(GtkWindow* parent, const std::string& title, const std::string& prompt,
                                           const std::string& current, const std::string& placeholder,
                                           const std::string& save, const std::string& reset,
                                           const std::string& cancel);

}  // namespace viri
