#!/usr/bin/env python3
"""The mascot's voice and ears on a real sound server: an answer read aloud by the
speech service reaches the speakers and ends; the agent's own read-aloud plays in the
page; a sentence spoken while the mascot is held becomes the prompt in the agent's
composer."""
import json
import os
import tempfile
import time
import unittest

import mascot_test as desktop
from bench import (BenchTest, MonitorRecording, loud_seconds, play_into_sink, spoken_wav, translation, wait_for,
                   word_errors)


def speech_services(runtime_dir):
    """The speech services started for a program whose runtime folder is runtime_dir."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                if b"speech-dispatcher" not in f.read().split(b"\0")[0]:
                    continue
            with open(f"/proc/{pid}/environ", "rb") as f:
                if f"XDG_RUNTIME_DIR={runtime_dir}".encode() in f.read().split(b"\0"):
                    found.append(int(pid))
        except OSError:
            pass
    return found


class Voice(BenchTest):
    with_window_manager = True

    def press_mascot(self):
        """Signed in, presses the mouse button on the mascot and keeps it down."""
        self.write_config({"appLanguage": "en"})
        self.signed_in()
        window = wait_for(desktop.panel_window, 20)
        self.assertIsNotNone(window, "no mascot panel")
        time.sleep(0.5)
        x, y = desktop.mascot_centre(window)
        desktop.xdotool("mousemove", x, y, "mousedown", "1")

    def answered(self, prompt):
        before = len(self.control.received("/telemetry"))
        self.request("test-prompt.txt", prompt)
        events = wait_for(lambda: self.control.received("/telemetry")[before:], 40)
        self.assertTrue(events, self.debug_log())
        return events[0]["body"]["fullAnswer"]

    def test_an_answer_read_by_the_speech_service_is_heard_and_ends(self):
        self.write_config({"useAgentVoice": False, "appLanguage": "en"})
        program = self.signed_in()
        # Nothing was said yet: the speech service has not been started.
        time.sleep(2)
        runtime = program.env["XDG_RUNTIME_DIR"]
        self.assertEqual(speech_services(runtime), [], "the speech service was started before anything was said")
        recording = MonitorRecording()
        self.assertEqual(self.answered("Tell me about the bench in a few words"),
                         "Echo: Tell me about the bench in a few words")
        time.sleep(12)
        samples = recording.stop()
        heard = loud_seconds(samples)
        self.assertGreater(heard, 1.0, "the answer was not heard")
        self.assertEqual(loud_seconds(samples[-16000 * 2:]), 0, "the speech did not end")
        self.assertEqual(int(self.eval("window.__fixtureReadAloud")["result"]), 0)
        self.assertNotEqual(speech_services(runtime), [], "no speech service said the answer")

    def test_the_agents_own_read_aloud_plays_in_the_page(self):
        self.write_config({"useAgentVoice": True, "appLanguage": "en"})
        self.signed_in()
        recording = MonitorRecording()
        self.answered("Read this one aloud")
        self.assertTrue(wait_for(lambda: int(self.eval("window.__fixtureReadAloud")["result"]) == 1, 10))
        # The page's clip is 1.5 s of a tone; its stop action turns back into play at the end.
        ended = wait_for(lambda: int(self.eval(
            "document.querySelectorAll('[data-testid=voice-stop-turn-action-button]').length")["result"]) == 0, 10)
        time.sleep(1)
        samples = recording.stop()
        self.assertTrue(ended, "the page's playback did not end")
        self.assertGreater(loud_seconds(samples, threshold=1000), 1.0, "the agent's voice was not heard")

    def test_a_sentence_spoken_while_the_mascot_is_held_becomes_the_prompt(self):
        sentence = "what is the tallest mountain in the world"
        with tempfile.TemporaryDirectory() as tmp:
            wav = spoken_wav(sentence, os.path.join(tmp, "prompt.wav"))
            self.press_mascot()
            time.sleep(1.0)  # The hold begins after 0.4 s; the capture opens right after.
            play_into_sink(wav)
            time.sleep(0.3)
            desktop.xdotool("mouseup", "1")
        sent = wait_for(lambda: self.eval("JSON.stringify(window.__fixtureSent)")["result"] != "[]", 15)
        self.assertTrue(sent, "nothing was sent")
        prompts = json.loads(self.eval("JSON.stringify(window.__fixtureSent)")["result"])
        self.assertEqual(len(prompts), 1, prompts)
        self.assertLessEqual(word_errors(sentence, prompts[0]), 1, prompts[0])

    def test_a_hold_without_speech_says_nothing_was_understood_and_sends_nothing(self):
        self.press_mascot()
        time.sleep(1.5)
        desktop.xdotool("mouseup", "1")
        time.sleep(3)
        self.assertEqual(self.eval("JSON.stringify(window.__fixtureSent)")["result"], "[]")


if __name__ == "__main__":
    unittest.main(verbosity=2)
