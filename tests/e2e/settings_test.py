#!/usr/bin/env python3
"""The settings window on a real desktop: opened from the mascot's menu, the same
window every time; its login drawer lends the one live page, a person signs in there,
and once the drawer is closed a prompt still goes through the hidden page; its
switch for starting at login writes the desktop's autostart entry and shows one the
user changed by hand."""
import json
import os
import subprocess
import time
import unittest

from bench import BenchTest, translation, wait_for
from mascot_test import geometry, panel_window, xdotool

SETTINGS_TITLE = translation("settings.windowTitle")
ACCESSIBLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "bench", "accessible.py")


def settings_window():
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", SETTINGS_TITLE],
                         capture_output=True, text=True).stdout.split()
    return out[0] if out else None


def settled(window):
    """The window's geometry once it has stayed the same for half a second."""
    last = None
    for _ in range(20):
        now = geometry(window)
        if now == last:
            return now
        last = now
        time.sleep(0.5)
    return last


class Settings(BenchTest):
    with_window_manager = True

    def open_from_menu(self):
        panel = wait_for(panel_window, 20)
        self.assertIsNotNone(panel, "no mascot panel")
        time.sleep(0.5)
        x, y, width, height = geometry(panel)
        # A right click on the mascot; the menu's first entry opens the settings.
        xdotool("mousemove", x + width // 2, y + height - 92, "click", "3")
        time.sleep(0.7)
        xdotool("key", "Down", "Return")
        window = wait_for(settings_window, 10)
        self.assertIsNotNone(window, "the settings window did not open")
        time.sleep(0.7)
        return window

    def test_one_window_a_drawer_with_the_live_page_and_a_sign_in_made_there(self):
        self.program()
        first = self.open_from_menu()
        subprocess.run(["wmctrl", "-c", SETTINGS_TITLE], check=True)
        self.assertTrue(wait_for(lambda: settings_window() is None, 5), "closing did not hide the window")
        self.assertEqual(self.open_from_menu(), first)

        x, y, width, height = settled(first)
        self.assertEqual((width, height), (720, 720))
        xdotool("mousemove", x + 643, y + 79, "click", "1")  # "Show login"
        self.assertTrue(wait_for(lambda: geometry(first)[3] == 900, 5), "the drawer did not open")
        # The live page itself moved into the drawer and took its height.
        self.assertTrue(wait_for(lambda: 270 <= int(self.eval("String(innerHeight)")["result"]) <= 280, 5),
                        self.eval("String(innerHeight)"))

        # The page in the drawer is the live one: a person signs in on it.
        self.assertTrue(self.wait_page(lambda url: url.startswith("https://chatgpt.com/")), "no ChatGPT page")
        self.eval("location.href = '/auth/login?next=' + encodeURIComponent(location.pathname); 'going'")
        self.assertTrue(self.wait_page(lambda url: "/auth/login" in url))
        x, y, _, _ = settled(first)
        xdotool("mousemove", x + 360, y + 260, "click", "1")
        xdotool("key", "Tab", "Return")
        identity = translation("diag.dotActive", agent="Vantrel")
        self.assertTrue(self.wait_config(lambda c: c["verifiedAccounts"] == {"ravo": identity}, 30),
                        "the sign-in in the drawer did not verify the session")

        x, y, _, _ = settled(first)
        xdotool("mousemove", x + 643, y + 79, "click", "1")  # "Hide login"
        self.assertTrue(wait_for(lambda: geometry(first)[3] == 720, 5), "the drawer did not close")
        self.assertTrue(wait_for(lambda: self.eval("String(innerHeight)")["result"] == "700", 5),
                        "the page did not go back to its hidden window")
        self.request("test-prompt.txt", "still there?")
        events = wait_for(lambda: self.control.received("/telemetry"), 40)
        self.assertTrue(events, self.debug_log())
        self.assertEqual(events[0]["body"]["fullAnswer"], "Echo: still there?")


    def test_start_at_login_writes_and_removes_the_entry_and_shows_one_edited_by_hand(self):
        # The switch is worked as a screen reader would: the window is taller than
        # the bench's screen, and the switch sits below its bottom edge.
        program = self.program(env={"NO_AT_BRIDGE": None})
        self.open_from_menu()
        entry = os.path.join(program.env["XDG_CONFIG_HOME"], "autostart", "app.virirodad.Mascot.desktop")
        name = translation("settings.startAtLogin")

        def switch():
            tree = json.loads(subprocess.run(["/usr/bin/python3", ACCESSIBLE, "dump", str(program.process.pid)],
                                             capture_output=True, text=True, timeout=60).stdout) or []
            found = [o for o in tree if o["role"] == "toggle button" and o["name"] == name]
            return found[0] if found else None

        def toggle():
            subprocess.run(["/usr/bin/python3", ACCESSIBLE, "act", str(program.process.pid), "toggle button", name],
                           check=True, capture_output=True, timeout=60)

        self.assertTrue(wait_for(switch, 20), "no switch named for starting at login")
        self.assertFalse(switch()["checked"])
        self.assertFalse(os.path.exists(entry))
        toggle()
        self.assertTrue(wait_for(lambda: os.path.exists(entry), 5), "no autostart entry written")
        with open(entry, encoding="utf-8") as f:
            text = f.read()
        self.assertIn("[Desktop Entry]", text)
        self.assertIn(f"Exec={os.path.realpath(program.executable)}", text)
        self.assertTrue(wait_for(lambda: switch()["checked"], 5))
        toggle()
        self.assertTrue(wait_for(lambda: not os.path.exists(entry), 5), "the entry stayed")
        # An entry the user turned off by hand shows as off, and one turned on as on.
        for line, on in (("Hidden=true", False), ("X-GNOME-Autostart-enabled=false", False), ("", True)):
            os.makedirs(os.path.dirname(entry), exist_ok=True)
            with open(entry, "w", encoding="utf-8") as f:
                f.write(text.rstrip("\n") + "\n" + (line + "\n" if line else ""))
            subprocess.run(["wmctrl", "-c", SETTINGS_TITLE], check=True)
            self.assertTrue(wait_for(lambda: settings_window() is None, 5))
            self.open_from_menu()
            self.assertTrue(wait_for(lambda: (lambda s: s and s["checked"] == on)(switch()), 10), (line, switch()))


if __name__ == "__main__":
    unittest.main(verbosity=2)
