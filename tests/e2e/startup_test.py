#!/usr/bin/env python3
"""Starts the real program twice and checks the configuration it writes and the
single-instance rule."""
import json
import os
import re
import subprocess
import time
import unittest

from bench import DEV_DIR, BenchTest, read_text, wait_for

EXPECTED = """{
  "borderAccent" : "cyan",
  "customURLs" : {
    "grokbot" : "https:\\/\\/grok.com\\/",
    "muse" : "https:\\/\\/manus.im\\/",
    "ravo" : "https:\\/\\/chatgpt.com\\/ravo\\/3f6c2a1e-8b4d-4e5f-9a7c-1d2e3f4a5b6c~9e1f4c7a2b8d0e3f5a6c1b9d7e2f4a08"
  },
  "dotAgentName" : "Vantrel",
  "mascotScale" : 1,
  "selectedAssistantId" : "ravo",
  "selectedDotColor" : "Cyan",
  "selectedDotMascot" : "orb",
  "updatedAt" : "UPDATED_AT",
  "verifiedAccounts" : {},
  "voiceReadbackEnabled" : true
}"""


class StartUp(BenchTest):
    def setUp(self):
        super().setUp()
        self.dev_file = os.path.join(DEV_DIR, "local-config.json")

    def check_single_instance(self, env=None):
        first = self.program(env=env)
        self.assertTrue(wait_for(lambda: os.path.exists(first.user_config) and os.path.exists(self.dev_file), 30),
                        "the first instance wrote no configuration")
        written_at = os.stat(self.dev_file).st_mtime_ns
        second = self.program(env=env)
        self.assertEqual(second.process.wait(20), 0)
        time.sleep(1.0)
        self.assertTrue(first.running(), "the first instance must keep running")
        self.assertEqual(os.stat(self.dev_file).st_mtime_ns, written_at, "the second instance wrote the configuration")
        return first

    def test_writes_both_configuration_files_in_the_exact_format_and_stays_single(self):
        first = self.check_single_instance()
        dev = read_text(self.dev_file)
        self.assertEqual(dev, read_text(first.user_config))
        stamp = json.loads(dev)["updatedAt"]
        self.assertRegex(stamp, r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
        self.assertEqual(dev, EXPECTED.replace("UPDATED_AT", stamp))

    def test_the_panel_floats_without_a_taskbar_entry_and_the_web_session_is_off_screen(self):
        self.program()
        windows = {}

        def find_windows():
            tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
            for match in re.finditer(r'^\s*(0x[0-9a-f]+) "([^"]*(?:Virirodad|QEN Desktop Mascot)[^"]*)".*?'
                                     r'(\d+)x(\d+)\+(-?\d+)\+(-?\d+)', tree, re.M):
                name = "panel" if "QEN Desktop Mascot" in match.group(2) else match.group(2)
                windows[name] = match.groups()
            if "panel" not in windows or "Virirodad web session" not in windows:
                return False
            # The window is made, then placed and shown: read it once it is shown.
            info = subprocess.run(["xwininfo", "-id", windows["panel"][0]], capture_output=True, text=True).stdout
            return "IsViewable" in info

        self.assertTrue(wait_for(find_windows, 30), windows)
        self.assertTrue(find_windows())  # The places as they are once shown.
        panel_id, _, width, height, x, y = windows["panel"]
        # Bottom right of the 1280 x 800 screen: 24 from the right edge, 36 from the bottom.
        self.assertEqual((width, height, x, y), ("320", "280", "936", "484"))
        state = subprocess.run(["xprop", "-id", panel_id, "_NET_WM_STATE"], capture_output=True, text=True).stdout
        for flag in ("_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STICKY"):
            self.assertIn(flag, state)
        _, _, width, height, x, y = windows["Virirodad web session"]
        self.assertEqual((width, height), ("980", "700"))
        self.assertLess(int(x) + 980, 0)
        self.assertLess(int(y) + 700, 0)

    def test_without_a_session_bus_a_lock_file_keeps_a_single_instance(self):
        self.check_single_instance({"DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent/bus"})

    def test_a_rejected_file_is_kept_aside_and_replaced_by_defaults(self):
        broken = '{"selectedAssistantId" : "grokbot", oops'
        with open(self.dev_file, "w", encoding="utf-8") as f:
            f.write(broken)
        self.program()
        self.assertTrue(wait_for(lambda: (read_text(self.dev_file) or "").startswith('{\n  "borderAccent" : "cyan"'), 30))
        kept = [n for n in os.listdir(DEV_DIR) if re.match(r"^local-config\.json\.rejected-\d{8}T\d{6}Z$", n)]
        self.assertEqual(len(kept), 1, os.listdir(DEV_DIR))
        self.assertEqual(read_text(os.path.join(DEV_DIR, kept[0])), broken)


if __name__ == "__main__":
    unittest.main(verbosity=2)
