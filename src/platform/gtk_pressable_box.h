// The box around the mascot's drawings as screen readers see it: a push button
// whose one action, "click", emits the box's "accessible-click" signal, so that a
// screen reader can press the mascot without a pointer. To everything else it is
// an ordinary GtkEventBox: it draws nothing and takes the same events.
//
// Threading: main thread only. Lifetime: a widget like any other, owned by its
// parent; its type is registered once for the process.
#pragma once

#include <gtk/gtk.h>

namespace viri {

// A new event box (floating reference) that screen readers can press.
GtkWidget* newPressableEventBox();

}  // namespace viri
