/*
 * Turns the MenuEntry model into GTK menu widgets and runs the rename dialog. fill walks the
 * entries, recursing into submenus, and makes a separator, a check item or a plain item for each;
 * every leaf with a command gets a heap Choice, which its activate handler hands to the callback.
 * buildGtkMenu and refillGtkMenu share fill, and refill first destroys the existing items.
 * runRenameDialog blocks in a nested main loop until a button is pressed.
 */
#include "platform/gtk_context_menu.h"

namespace viri {

namespace {

// Each Choice holds its own copy of the callback and is freed together with its menu item.
struct Choice {
  MenuCallback callback;
  MenuCommand command;
  std::optional<std::string> value;
};

void fill(GtkWidget* menu, const std::vector<MenuEntry>& entries, const MenuCallback& onCommand) {
  for (const auto& entry : entries) {
    GtkWidget* item = nullptr;
    if (entry.separator) {
      item = gtk_separator_menu_item_new();
    } else if (entry.checked || (entry.value && entry.command != MenuCommand::none)) {
      item = gtk_check_menu_item_new_with_label(entry.title.c_str());
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.checked ? TRUE : FALSE);
    } else {
      item = gtk_menu_item_new_with_label(entry.title.c_str());
    }
    if (!entry.separator) {
      gtk_widget_set_sensitive(item, entry.enabled ? TRUE : FALSE);
      // An accelerator of 0 means none; otherwise the key is only displayed next to the title with
      // Control, because no accel group is attached.
      if (entry.accelerator != 0) {
        GtkWidget* label = gtk_bin_get_child(GTK_BIN(item));
        if (GTK_IS_ACCEL_LABEL(label)) {
          gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), static_cast<guint>(entry.accelerator), GDK_CONTROL_MASK);
        }
      }
      // An entry with a submenu gets no activate handler, even if it also has a command.
      if (!entry.submenu.empty()) {
        GtkWidget* sub = gtk_menu_new();
        fill(sub, entry.submenu, onCommand);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), sub);
      } else if (entry.command != MenuCommand::none) {
        auto* choice = new Choice{onCommand, entry.command, entry.value};
        g_object_set_data_full(G_OBJECT(item), "viri-choice", choice,
                               +[](gpointer data) { delete static_cast<Choice*>(data); });
        // The handler looks up its Choice on the item rather than taking user data, so the item's
        // data destructor is the only owner.
        auto activate = +[](GtkMenuItem* menuItem, gpointer) {
          // A check item toggles itself before this runs; the store decides.
          auto* c = static_cast<Choice*>(g_object_get_data(G_OBJECT(menuItem), "viri-choice"));
          if (c && c->callback) c->callback(c->command, c->value);
        };
        g_signal_connect(item, "activate", G_CALLBACK(activate), nullptr);
      }
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
}

}  // namespace

void refillGtkMenu(GtkWidget* menu, const std::vector<MenuEntry>& entries, const MenuCallback& onCommand) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  // Destroying the old items also frees their Choice data, so no callback copy from the old
  // entries stays behind.
  for (GList* c = children; c; c = c->next) gtk_widget_destroy(GTK_WIDGET(c->data));
  g_list_free(children);
  fill(menu, entries, onCommand);
  gtk_widget_show_all(menu);
}

GtkWidget* buildGtkMenu(const std::vector<MenuEntry>& entries, const MenuCallback& onCommand) {
  GtkWidget* menu = gtk_menu_new();
  fill(menu, entries, onCommand);
  gtk_widget_show_all(menu);
  return menu;
}

void nameGtkMenu(GtkWidget* menu, const std::string& name) {
  AtkObject* accessible = gtk_widget_get_accessible(menu);
  const char* current = atk_object_get_name(accessible);
  if (name != (current ? current : "")) atk_object_set_name(accessible, name.c_str());
}

std::optional<std::string> runRenameDialog(GtkWindow* parent, const std::string& title, const std::string& prompt,
                                           const std::string& current, const std::string& placeholder,
                                           const std::string& save, const std::string& reset,
                                           const std::string& cancel) {
  // The ids are positive, so they cannot clash with GTK's predefined responses, which are all
  // negative.
  enum { SAVE = 1, RESET = 2, CANCEL = 3 };
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s",
                                             title.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", prompt.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), save.c_str(), SAVE);
  gtk_dialog_add_button(GTK_DIALOG(dialog), reset.c_str(), RESET);
  gtk_dialog_add_button(GTK_DIALOG(dialog), cancel.c_str(), CANCEL);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), SAVE);
  GtkWidget* entry = gtk_entry_new();
  gtk_widget_set_size_request(entry, 260, 24);
  gtk_entry_set_text(GTK_ENTRY(entry), current.c_str());
  gtk_entry_set_placeholder_text(GTK_ENTRY(entry), placeholder.c_str());
  gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
  GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
  gtk_box_pack_end(GTK_BOX(area), entry, FALSE, FALSE, 0);
  gtk_widget_show(entry);
  gtk_widget_grab_focus(entry);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  gtk_window_present(GTK_WINDOW(dialog));
  // A window closed without a button gives a response matching none of the three, so the result
  // stays empty, as with Cancel.
  const int response = gtk_dialog_run(GTK_DIALOG(dialog));
  std::optional<std::string> result;
  // The text is read while the entry still exists, before the dialog is destroyed; Reset yields an
  // empty string for the default name.
  if (response == SAVE) result = gtk_entry_get_text(GTK_ENTRY(entry));
  if (response == RESET) result = std::string();
  gtk_widget_destroy(dialog);
  return result;
}

}  // namespace viri
