#!/usr/bin/python3
"""A plain window of one colour, placed over a rectangle of the screen at the normal
stacking level (so a window kept above stays above it), that notes every button
press it receives:
  beneath_window.py <x> <y> <width> <height> <file>
Each press appends "<button> <root x> <root y>" as a line to <file>. It is painted
rgb(200, 40, 120). Runs until it is terminated. Needs the system's Python with its
GTK bindings (python3-gi)."""
import signal
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

x, y, width, height = (int(v) for v in sys.argv[1:5])
presses = sys.argv[5]


def pressed(_widget, event):
    with open(presses, "a", encoding="utf-8") as f:
        f.write(f"{event.button} {int(event.x_root)} {int(event.y_root)}\n")
    return True


window = Gtk.Window(title="Bench beneath")
window.set_default_size(width, height)
window.set_decorated(False)
window.move(x, y)
# Painted by a style sheet: the system's Python may lack the Cairo bindings.
css = Gtk.CssProvider()
css.load_from_data(b"#beneath { background: rgb(200, 40, 120); }")
window.set_name("beneath")
window.get_style_context().add_provider(css, Gtk.STYLE_PROVIDER_PRIORITY_APPLICATION)
window.add_events(Gdk.EventMask.BUTTON_PRESS_MASK)
window.connect("button-press-event", pressed)
window.show_all()
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, Gtk.main_quit)
Gtk.main()
