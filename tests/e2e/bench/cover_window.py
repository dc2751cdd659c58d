#!/usr/bin/python3
"""A plain window that stays above others, placed over a rectangle of the screen:
  cover_window.py <x> <y> <width> <height>
Runs until it is terminated. Needs the system's Python with its GTK bindings (python3-gi)."""
import signal
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

x, y, width, height = (int(v) for v in sys.argv[1:5])
window = Gtk.Window(title="Bench cover")
window.set_default_size(width, height)
window.set_keep_above(True)
window.move(x, y)
window.show_all()
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, Gtk.main_quit)
Gtk.main()
