#!/usr/bin/python3
"""A small tray host on the session bus, for tests: it owns the StatusNotifierWatcher
name, records the items that register, and reads or clicks an item's exported menu.
Runs with the system's Python, which has GLib's bindings.

  fake_tray.py host <file>              serve until killed; registrations go to <file>
  fake_tray.py show <service> <path>    print the item's label and menu as JSON
  fake_tray.py click <service> <path> <label>...   click the entry at that label path
"""
import json
import sys

from gi.repository import Gio, GLib

WATCHER_XML = """
<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
</interface></node>"""


def host(out):
    items = []
    loop = GLib.MainLoop()

    def on_call(connection, sender, path, interface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            (name,) = params.unpack()
            item_path = name if name.startswith("/") else "/StatusNotifierItem"
            service = sender if name.startswith("/") else name
            items.append(service + item_path)
            with open(out, "w") as f:
                json.dump({"service": service, "path": item_path}, f)
            connection.emit_signal(None, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                   "StatusNotifierItemRegistered", GLib.Variant("(s)", (service + item_path,)))
        invocation.return_value(None)

    def on_get(connection, sender, path, interface, name):
        return {"RegisteredStatusNotifierItems": GLib.Variant("as", items),
                "IsStatusNotifierHostRegistered": GLib.Variant("b", True),
                "ProtocolVersion": GLib.Variant("i", 0)}[name]

    def on_bus(connection, name):
        info = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML).interfaces[0]
        connection.register_object("/StatusNotifierWatcher", info, on_call, on_get, None)

    Gio.bus_own_name(Gio.BusType.SESSION, "org.kde.StatusNotifierWatcher", Gio.BusNameOwnerFlags.NONE,
                     on_bus, None, None)
    loop.run()


def call(bus, service, path, interface, method, args, reply):
    return bus.call_sync(service, path, interface, method, args, GLib.VariantType(reply) if reply else None,
                         Gio.DBusCallFlags.NONE, 5000, None)


def menu_of(bus, service, path):
    props = call(bus, service, path, "org.freedesktop.DBus.Properties", "GetAll",
                 GLib.Variant("(s)", ("org.kde.StatusNotifierItem",)), "(a{sv})").unpack()[0]
    menu_path = props["Menu"]
    call(bus, service, menu_path, "com.canonical.dbusmenu", "AboutToShow", GLib.Variant("(i)", (0,)), "(b)")
    _, layout = call(bus, service, menu_path, "com.canonical.dbusmenu", "GetLayout",
                     GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))").unpack()
    return props, menu_path, layout


def entries(node):
    ident, props, children = node
    out = []
    for child in children:
        cid, cprops, grand = child
        if cprops.get("type") == "separator":
            out.append({"separator": True})
            continue
        out.append({"id": cid, "label": cprops.get("label", "").replace("_", ""),
                    "enabled": cprops.get("enabled", True), "toggled": cprops.get("toggle-state", 0) == 1,
                    "children": entries(child)})
    return out


def main():
    if sys.argv[1] == "host":
        host(sys.argv[2])
        return
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    service, path = sys.argv[2], sys.argv[3]
    props, menu_path, layout = menu_of(bus, service, path)
    tree = entries(layout)
    if sys.argv[1] == "show":
        print(json.dumps({"label": props.get("XAyatanaLabel", ""), "icon": props.get("IconName", ""),
                          "iconDescription": props.get("IconAccessibleDesc", ""), "menu": tree}))
        return
    node = {"children": tree}
    for label in sys.argv[4:]:
        node = next(e for e in node["children"] if e.get("label") == label)
    call(bus, service, menu_path, "com.canonical.dbusmenu", "Event",
         GLib.Variant("(isvu)", (node["id"], "clicked", GLib.Variant("i", 0), 0)), None)
    print(json.dumps({"clicked": node["label"]}))


if __name__ == "__main__":
    main()
