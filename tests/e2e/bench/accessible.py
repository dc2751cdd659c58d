#!/usr/bin/python3
"""Reads a program the way a screen reader does, over the accessibility bus:
  accessible.py dump <pid>
      prints the program's accessible tree as JSON: role, name, description,
      states, attributes and place on the screen of every object, with its path
      of child indices;
  accessible.py act <pid> <role> <name>
      runs the first action ("click") of the first object with that role and name;
  accessible.py listen <pid> <file> <seconds>
      writes the program's name changes and visible-data changes to the file, one
      JSON line each with the wall-clock time it was heard, after a first line {"ready": true}, until the time is up.
Needs the system's Python with its AT-SPI bindings (gir1.2-atspi-2.0)."""
import json
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

MAX_OBJECTS = 5000
MAX_DEPTH = 60


def application(pid):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except GLib.Error:
            continue
    return None


def describe(obj, path):
    states = obj.get_state_set()
    component = obj.get_component_iface()
    box = component.get_extents(Atspi.CoordType.SCREEN) if component else None
    return {
        "path": path,
        "role": obj.get_role_name(),
        "name": obj.get_name() or "",
        "description": obj.get_description() or "",
        "showing": states.contains(Atspi.StateType.SHOWING),
        "checked": states.contains(Atspi.StateType.CHECKED),
        "attributes": obj.get_attributes() or {},
        "extents": [box.x, box.y, box.width, box.height] if box else None,
    }


def walk(app):
    """Every object under the application, depth first, bounded."""
    found, todo = [], [(app, [])]
    while todo and len(found) < MAX_OBJECTS:
        obj, path = todo.pop()
        try:
            found.append((obj, describe(obj, path)))
            count = obj.get_child_count() if len(path) < MAX_DEPTH else 0
            children = [(obj.get_child_at_index(i), path + [i]) for i in range(count)]
        except GLib.Error:
            continue
        todo.extend(reversed([c for c in children if c[0] is not None]))
    return found


def main():
    command, pid = sys.argv[1], int(sys.argv[2])
    app = application(pid)
    if command == "dump":
        print(json.dumps([d for _, d in walk(app)] if app else None))
    elif command == "act":
        role, name = sys.argv[3], sys.argv[4]
        for obj, d in walk(app) if app else []:
            if d["role"] == role and d["name"] == name:
                print(json.dumps(obj.get_action_iface().do_action(0)))
                return
        print(json.dumps(None))
    elif command == "listen":
        out, seconds = open(sys.argv[3], "a", encoding="utf-8"), float(sys.argv[4])

        def heard(event):
            try:
                if event.source.get_process_id() != pid:
                    return
                # A name change carries the new name: the source's own may be
                # read from a cache that is older.
                name = event.any_data if isinstance(event.any_data, str) else event.source.get_name()
                record = {"type": event.type, "role": event.source.get_role_name(), "name": name or "",
                          "time": time.time()}
            except GLib.Error:
                return
            out.write(json.dumps(record) + "\n")
            out.flush()

        listener = Atspi.EventListener.new(heard)
        for kind in ("object:property-change:accessible-name", "object:visible-data-changed"):
            listener.register(kind)
        out.write(json.dumps({"ready": True}) + "\n")
        out.flush()
        GLib.timeout_add(int(seconds * 1000), lambda: Atspi.event_quit() or False)
        Atspi.event_main()
    else:
        sys.exit(f"unknown command {command!r}")


if __name__ == "__main__":
    main()
