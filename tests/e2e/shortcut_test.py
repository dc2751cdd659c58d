#!/usr/bin/env python3
"""The global shortcut on a real X11 desktop, with real key events from xdotool: a tap
of Control+Alt+Space takes the keyboard from the program in front to the capsule's
text field, a hold is push-to-talk until the keys are released, and a combination
another program already holds is reported in the settings window, where another one
is picked."""
import json
import os
import subprocess
import tempfile
import time
import unittest

import mascot_test as desktop
from bench import BenchTest, Program, play_into_sink, read_text, spoken_wav, translation, wait_for, word_errors
from settings_test import settings_window

HERE = os.path.dirname(os.path.abspath(__file__))
CONTROL_ALT = 4 | 8  # ControlMask | Mod1Mask


def helper(name, *args):
    return subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "bench", name), *[str(a) for a in args]])


def active_window():
    out = subprocess.run(["xdotool", "getactivewindow"], capture_output=True, text=True).stdout.strip()
    return out or None


def accessible(pid):
    """Role, name and screen box of every showing object of the program."""
    out = subprocess.run(["/usr/bin/python3", os.path.join(HERE, "bench", "accessible.py"), "dump", str(pid)],
                         capture_output=True, text=True, timeout=60).stdout
    try:
        tree = json.loads(out) or []
    except ValueError:
        return []
    return [{"role": o["role"], "name": o["name"], "box": o["extents"]} for o in tree if o["showing"] and o["extents"]]


class Shortcut(BenchTest):
    with_window_manager = True

    def setUp(self):
        super().setUp()
        self.helpers = []

    def tearDown(self):
        for process in self.helpers:
            process.terminate()
            process.wait(10)
        super().tearDown()

    def panel(self):
        window = wait_for(desktop.panel_window, 20)
        self.assertIsNotNone(window, "no mascot panel")
        time.sleep(0.5)
        return window

    def typing_window(self):
        """A window of another program that has the keyboard; returns the file its text goes to."""
        typed = tempfile.NamedTemporaryFile(prefix="viri-typed-", delete=False).name
        self.addCleanup(os.remove, typed)
        self.helpers.append(helper("typing_window.py", typed))
        window = wait_for(lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "Bench typing"],
                                                 capture_output=True, text=True).stdout.split(), 10)
        self.assertTrue(window, "the typing window did not appear")
        desktop.xdotool("windowactivate", "--sync", window[0])
        self.assertTrue(wait_for(lambda: active_window() == window[0], 5), "the typing window has no keyboard")
        return window[0], typed

    def test_a_tap_takes_the_keyboard_to_the_capsule_and_a_second_tap_brings_it_back(self):
        self.signed_in()
        panel = self.panel()
        other, typed = self.typing_window()
        desktop.xdotool("type", "--delay", "20", "mine")
        self.assertTrue(wait_for(lambda: read_text(typed) == "mine", 5), "typing did not reach the other program")

        desktop.xdotool("key", "ctrl+alt+space")
        self.assertTrue(wait_for(lambda: active_window() == panel, 5), "the panel did not get the keyboard")
        # Back to the other program; a second tap leaves the open capsule open and
        # takes the keyboard back into its field (a mouse tap would close it).
        desktop.xdotool("windowactivate", "--sync", other)
        self.assertTrue(wait_for(lambda: active_window() == other, 5))
        desktop.xdotool("key", "ctrl+alt+space")
        self.assertTrue(wait_for(lambda: active_window() == panel, 5), "the second tap did not bring the keyboard")
        desktop.xdotool("type", "--delay", "20", "What is on the bench today?")
        desktop.xdotool("key", "Return")
        events = wait_for(lambda: self.control.received("/telemetry"), 40)
        self.assertTrue(events, self.debug_log())
        self.assertEqual(events[0]["body"]["fullAnswer"], "Echo: What is on the bench today?")
        self.assertEqual(self.eval("JSON.stringify(window.__fixtureSent)")["result"], '["What is on the bench today?"]')
        self.assertEqual(read_text(typed), "mine", "the question went to the other program too")

    def test_a_hold_is_push_to_talk_until_the_keys_are_released(self):
        sentence = "what is the tallest mountain in the world"
        with tempfile.TemporaryDirectory() as tmp:
            wav = spoken_wav(sentence, os.path.join(tmp, "prompt.wav"))
            self.write_config({"appLanguage": "en"})
            self.signed_in()
            self.panel()
            desktop.xdotool("keydown", "ctrl+alt+space")
            time.sleep(0.8)  # The hold begins after 0.4 s; the capture opens right after.
            # A few seconds of speech: the held key repeats meanwhile, which must not end the hold.
            play_into_sink(wav)
            time.sleep(0.3)
            desktop.xdotool("keyup", "ctrl+alt+space")
        sent = wait_for(lambda: self.eval("JSON.stringify(window.__fixtureSent)")["result"] != "[]", 15)
        self.assertTrue(sent, "nothing was sent")
        prompts = json.loads(self.eval("JSON.stringify(window.__fixtureSent)")["result"])
        self.assertEqual(len(prompts), 1, prompts)
        self.assertLessEqual(word_errors(sentence, prompts[0]), 1, prompts[0])

    def test_a_combination_another_program_holds_is_reported_and_another_one_is_picked(self):
        ready = os.path.join(self.home, "grabbed")
        self.helpers.append(helper("grab_key.py", "space", CONTROL_ALT, ready))
        self.assertTrue(wait_for(lambda: read_text(ready) == "grabbed", 10), "the other program did not grab")
        # With its accessibility bridge, so that the bench can read the settings window.
        program = Program(self.home)
        program.env.pop("NO_AT_BRIDGE", None)
        self.programs.append(program)
        program.start()
        panel = self.panel()
        x, y, width, height = desktop.geometry(panel)
        desktop.xdotool("mousemove", x + width // 2, y + height - 92, "click", "3")
        time.sleep(0.7)
        desktop.xdotool("key", "Down", "Return")
        window = wait_for(settings_window, 10)
        self.assertIsNotNone(window, "the settings window did not open")
        time.sleep(1)
        # The shortcut's row is at the bottom of the page.
        wx, wy, ww, wh = desktop.geometry(window)
        desktop.xdotool("mousemove", wx + ww // 2, wy + wh // 2, "click", "--repeat", "20", "--delay", "30", "5")
        time.sleep(0.5)

        taken = translation("settings.shortcutTaken")

        def named(name):
            return next((o for o in accessible(program.process.pid) if o["name"] == name), None)

        self.assertTrue(wait_for(lambda: named(taken), 10), accessible(program.process.pid)[-8:])
        button = named("Ctrl+Alt+Space")
        self.assertIsNotNone(button, "the button does not show the shortcut")
        shots = os.environ.get("VIRI_BENCH_SHOTS")
        if shots:
            desktop.screen("save", wx, wy, ww, wh, os.path.join(shots, "shortcut-taken.png"))

        bx, by, bw, bh = button["box"]
        desktop.xdotool("mousemove", bx + bw // 2, by + bh // 2, "click", "1")
        self.assertTrue(wait_for(lambda: named(translation("settings.shortcutPrompt")), 5), "no capture began")
        desktop.xdotool("key", "ctrl+alt+k")
        self.assertTrue(self.wait_config(lambda c: c.get("globalShortcut") == "<Control><Alt>k", 10), self.config())
        self.assertTrue(wait_for(lambda: named("Ctrl+Alt+K") and not named(taken), 10), "the new shortcut is not shown")
        if shots:
            desktop.screen("save", wx, wy, ww, wh, os.path.join(shots, "shortcut-picked.png"))
        # The new combination is the program's: it takes the keyboard to the panel.
        desktop.xdotool("key", "ctrl+alt+k")
        self.assertTrue(wait_for(lambda: active_window() == panel, 5), "the new shortcut does not work")

        # BackSpace while reading removes the shortcut. The button has moved: the report
        # under it is gone.
        desktop.xdotool("windowactivate", "--sync", window)
        bx, by, bw, bh = named("Ctrl+Alt+K")["box"]
        desktop.xdotool("mousemove", bx + bw // 2, by + bh // 2, "click", "1")
        self.assertTrue(wait_for(lambda: named(translation("settings.shortcutPrompt")), 5), "no capture began")
        desktop.xdotool("key", "BackSpace")
        self.assertTrue(self.wait_config(lambda c: c.get("globalShortcut") == "", 10), self.config())
        self.assertTrue(wait_for(lambda: named(translation("settings.shortcutNone")), 5))


if __name__ == "__main__":
    unittest.main(verbosity=2)
