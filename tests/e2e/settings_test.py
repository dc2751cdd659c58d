#!/usr/bin/env python3
"""The settings window on a real desktop: opened from the mascot's menu, the same
window every time; its login drawer lends the one live page, a person signs in there,
and once the drawer is closed a prompt still goes through the hidden page."""
import subprocess
import time
import unittest

from bench import BenchTest, translation, wait_for
from mascot_test import geometry, panel_window, xdotool

SETTINGS_TITLE = translation("settings.windowTitle")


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


if __name__ == "__main__":
    unittest.main(verbosity=2)
