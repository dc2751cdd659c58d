#!/usr/bin/python3
"""A window with a text field that has the keyboard, as the program the user types
in before reaching for the mascot:
  typing_window.py <file>
Writes the field's text to <file> whenever it changes. Runs until it is terminated.
Needs the system's Python with its GTK bindings (python3-gi)."""
import signal
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

out = sys.argv[1]


def changed(entry):
    with open(out, "w", encoding="utf-8") as f:
        f.write(entry.get_text())


window = Gtk.Window(title="Bench typing")
window.set_default_size(400, 80)
window.move(40, 40)
entry = Gtk.Entry()
entry.connect("changed", changed)
window.add(entry)
window.show_all()
window.present()
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, Gtk.main_quit)
Gtk.main()
