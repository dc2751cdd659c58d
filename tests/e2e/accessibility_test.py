#!/usr/bin/env python3
"""The mascot through a screen reader's eyes: the real program exports its widgets
on the accessibility bus, where the mascot is a push button with its name, the
capsule's field and buttons say what they are in the chosen language, the menu
works without a pointer, and a finished answer is announced once."""
import json
import os
import subprocess
import tempfile
import time
import unittest

from bench import BenchTest, read_text, translation, wait_for
from mascot_test import PANEL_TITLE, panel_window, xdotool

ACCESSIBLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "bench", "accessible.py")
# The bench turns the accessibility bridge off for every other test.
WITH_BRIDGE = {"NO_AT_BRIDGE": None}
CONFIG = {"mascotNames": {"orb": "Pebble"}}


def accessible(*args):
    out = subprocess.run(["/usr/bin/python3", ACCESSIBLE, *[str(a) for a in args]],
                         capture_output=True, text=True, check=True, timeout=60).stdout
    return json.loads(out)


def find(tree, role, name=None):
    """The showing objects of that role (and name) in a dumped tree."""
    return [o for o in tree or [] if o["role"] == role and (name is None or o["name"] == name) and o["showing"]]


def in_panel(tree):
    """The objects of the mascot's panel window (the hidden web view's page is in
    the program's tree too)."""
    panels = [o["path"][0] for o in tree or [] if len(o["path"]) == 1 and o["name"].endswith(PANEL_TITLE)]
    return [o for o in tree or [] if o["path"][:1] == panels[:1] and panels]


def centre(obj):
    x, y, width, height = obj["extents"]
    return x + width // 2, y + height // 2


class ScreenReader(BenchTest):
    with_window_manager = True

    def tree(self, program):
        return accessible("dump", program.process.pid)

    def wait_object(self, program, role, name):
        found = wait_for(lambda: find(self.tree(program), role, name), 20, interval=0.5)
        self.assertTrue(found, f"no showing {role} named {name!r} in {self.tree(program)}")
        return found[0]

    def test_the_mascot_capsule_and_menu_are_named_and_follow_language_and_name(self):
        program = self.program(config=CONFIG, env=WITH_BRIDGE)
        self.assertTrue(wait_for(panel_window, 20), "no mascot panel")
        mascot = self.wait_object(program, "push button", "Pebble")
        self.assertEqual(mascot["description"], translation("a11y.mascotHint"))
        tree = self.tree(program)
        self.assertEqual(find(tree, "drawing area"), [], "a drawing is announced as an object of its own")
        self.assertFalse(find(tree, "text"), "the capsule is closed yet its field is shown")

        # Pressed without a pointer, the mascot opens the capsule as a tap does: its
        # field and both icon-only buttons have names.
        self.assertTrue(accessible("act", program.process.pid, "push button", "Pebble"))
        self.wait_object(program, "text", translation("a11y.message", agent="Pebble"))
        self.wait_object(program, "push button", translation("a11y.voice", agent="Pebble"))
        self.wait_object(program, "push button", translation("a11y.send"))
        self.assertEqual(sorted(o["name"] for o in find(in_panel(self.tree(program)), "push button")),
                         sorted(["Pebble", translation("a11y.voice", agent="Pebble"), translation("a11y.send")]),
                         "a button without a name, or one too many")

        # The context menu is named and its items can be chosen without a pointer:
        # choosing German renames everything.
        mascot = self.wait_object(program, "push button", "Pebble")
        xdotool("mousemove", *centre(mascot), "keydown", "ctrl", "click", "1", "keyup", "ctrl")
        self.wait_object(program, "menu", translation("a11y.menu", agent="Pebble"))
        self.assertTrue(accessible("act", program.process.pid, "check menu item", "Deutsch"))
        self.assertTrue(self.wait_config(lambda c: c.get("appLanguage") == "de"), self.config())
        mascot = self.wait_object(program, "push button", "Pebble")
        self.assertEqual(mascot["description"], translation("a11y.mascotHint", "de"))
        self.wait_object(program, "push button", translation("a11y.send", "de"))
        self.wait_object(program, "push button", translation("a11y.voice", "de", agent="Pebble"))

        # A new name from the rename dialog is the mascot's and the field's new name.
        xdotool("mousemove", *centre(mascot), "click", "3")
        time.sleep(0.7)
        # Header, settings, live voice, language, voice, then "Rename…".
        xdotool("key", *(["Down"] * 6), "Return")
        time.sleep(1.0)
        xdotool("key", "ctrl+a")
        xdotool("type", "--delay", "20", "Bolt")
        xdotool("key", "Return")
        self.wait_object(program, "push button", "Bolt")
        self.wait_object(program, "text", translation("a11y.message", "de", agent="Bolt"))
        self.assertFalse(find(self.tree(program), "push button", "Pebble"))

    def test_an_answer_is_announced_once_when_it_is_complete(self):
        program = self.signed_in(config=CONFIG, env=WITH_BRIDGE)
        self.wait_object(program, "push button", "Pebble")
        # The answer stands complete for a while before the page says it is done:
        # a rule that only waited for the text to stop changing would speak early.
        self.eval("window.__fixtureCompleteDelay = 2500; 'ok'")
        heard = tempfile.NamedTemporaryFile(prefix="viri-heard-", suffix=".jsonl", delete=False).name
        listener = subprocess.Popen(["/usr/bin/python3", ACCESSIBLE, "listen", str(program.process.pid), heard, "90"])
        try:
            self.assertTrue(wait_for(lambda: "ready" in (read_text(heard) or ""), 20), "the listener did not start")
            time.sleep(1)  # Its registration reaches the program over the bus.
            prompt = "Read this out to me once and only once, please, when you are done"
            answer = "Echo: " + prompt
            self.request("test-prompt.txt", prompt)
            telemetry = wait_for(lambda: self.control.received("/telemetry"), 40)
            self.assertTrue(telemetry, self.debug_log())

            def events():
                return [json.loads(line) for line in (read_text(heard) or "").splitlines()[1:] if line.strip()]

            def announcements():
                return [e for e in events()
                        if e["role"] == "notification" and e["type"] == "object:property-change:accessible-name"
                        and e["name"]]

            def announced():
                return [e["name"] for e in announcements()]

            self.assertTrue(wait_for(lambda: answer in announced(), 10), events())
            time.sleep(3)  # Longer than the answer's subtitle takes to settle again.
            self.assertEqual(announced().count(answer), 1, events())
            partial = [n for n in announced() if answer.startswith(n) and n != answer]
            self.assertEqual(partial, [], "a streaming step was announced")
            # Not before the answer was complete (when it went to the control center).
            said = next(e["time"] for e in announcements() if e["name"] == answer)
            self.assertGreater(said, telemetry[0]["time"], "announced while the answer was still streaming")
            # The bubble says that what it shows changed, once per announcement.
            changes = [e for e in events() if e["role"] == "notification" and e["type"] == "object:visible-data-changed"]
            self.assertEqual(len(changes), len(announced()), events())
        finally:
            listener.terminate()
            listener.wait(10)
            os.remove(heard)


if __name__ == "__main__":
    unittest.main()
