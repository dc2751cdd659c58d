/*
 * Registers, on first use, an event-box subtype whose accessible object offers one AT-SPI action,
 * so assistive tools can press the box. pressableBoxType() registers the box type. Its class setup
 * gives it the accessible type from pressableAccessibleType() and creates the parameterless
 * "accessible-click" signal, keeping its id in clickSignal. When a tool invokes the action,
 * doAction() finds the widget behind the accessible and emits that signal on it, where listeners
 * connect as to any other signal.
 */
#include "platform/gtk_pressable_box.h"

#include <gtk/gtk-a11y.h>

namespace viri {

namespace {

struct PressableAccessible {
  GtkContainerAccessible parent;
};
struct PressableAccessibleClass {
  GtkContainerAccessibleClass parent;
};
struct PressableBox {
  GtkEventBox parent;
};
struct PressableBoxClass {
  GtkEventBoxClass parent;
};

// Filled in by initBoxClass, which GLib runs when the first box is created, so it is set before
// any box's accessible can reach doAction.
guint clickSignal = 0;

gboolean doAction(AtkAction* action, gint index) {
  GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(action));
  // Only action 0 exists. A box that is gone, insensitive or hidden refuses, and the tool is told
  // the action failed.
  if (index != 0 || !widget || !gtk_widget_is_sensitive(widget) || !gtk_widget_get_visible(widget)) return FALSE;
  g_signal_emit(widget, clickSignal, 0);
  return TRUE;
}

void initAction(gpointer iface, gpointer /*data*/) {
  auto* action = static_cast<AtkActionIface*>(iface);
  action->do_action = doAction;
  action->get_n_actions = [](AtkAction*) -> gint { return 1; };
  action->get_name = [](AtkAction*, gint index) -> const gchar* { return index == 0 ? "click" : nullptr; };
}

GType pressableAccessibleType() {
  // Registered once, on the first call, through the function-local static.
  static const GType type = [] {
    const GType t = g_type_register_static_simple(GTK_TYPE_CONTAINER_ACCESSIBLE, "ViriPressableAccessible",
                                                  sizeof(PressableAccessibleClass), nullptr,
                                                  sizeof(PressableAccessible), nullptr, static_cast<GTypeFlags>(0));
    const GInterfaceInfo action{initAction, nullptr, nullptr};
    g_type_add_interface_static(t, ATK_TYPE_ACTION, &action);
    return t;
  }();
  return type;
}

void initBoxClass(gpointer boxClass, gpointer /*data*/) {
  gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(boxClass), pressableAccessibleType());
  clickSignal = g_signal_new("accessible-click", G_TYPE_FROM_CLASS(boxClass), G_SIGNAL_RUN_LAST, 0, nullptr, nullptr,
                             nullptr, G_TYPE_NONE, 0);
}

GType pressableBoxType() {
  static const GType type =
      g_type_register_static_simple(GTK_TYPE_EVENT_BOX, "ViriPressableBox", sizeof(PressableBoxClass), initBoxClass,
                                    sizeof(PressableBox), nullptr, static_cast<GTypeFlags>(0));
  return type;
}

}  // namespace

GtkWidget* newPressableEventBox() {
  return GTK_WIDGET(g_object_new(pressableBoxType(), nullptr));
}

}  // namespace viri
