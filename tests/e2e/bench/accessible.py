#!/usr/bin/python3
"""Reads a program's windows through the accessibility bus:
  accessible.py names <pid>
prints, as JSON, the role, name and screen rectangle [x, y, width, height] of every
showing object of the program with that process id (at most 2000 objects, 30 levels
deep). Needs the system's Python with its AT-SPI bindings (gir1.2-atspi-2.0); the
program must run with its accessibility bridge on (no NO_AT_BRIDGE)."""
import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

pid = int(sys.argv[2])
found = []


def walk(node, depth):
    if node is None or depth > 30 or len(found) >= 2000:
        return
    try:
        states = node.get_state_set()
        if states.contains(Atspi.StateType.SHOWING):
            box = node.get_extents(Atspi.CoordType.SCREEN)
            found.append({"role": node.get_role_name(), "name": node.get_name(),
                          "box": [box.x, box.y, box.width, box.height]})
        for i in range(min(node.get_child_count(), 500)):
            walk(node.get_child_at_index(i), depth + 1)
    except gi.repository.GLib.Error:
        pass


desktop = Atspi.get_desktop(0)
for i in range(desktop.get_child_count()):
    app = desktop.get_child_at_index(i)
    try:
        if app is not None and app.get_process_id() == pid:
            walk(app, 0)
    except gi.repository.GLib.Error:
        pass
print(json.dumps(found))
