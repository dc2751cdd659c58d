#!/usr/bin/env python3
"""From the release of the held mascot to the spoken prompt in the agent's composer,
measured end to end with the real program on the bench: a sentence spoken by flite's
rms voice is played into the sound server while the mascot is held, the button is
released, and the page notes the moment its composer first changes. Run through
scripts/benchmark.sh."""
import json
import os
import statistics
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
import mascot_test as desktop  # noqa: E402
from bench import BenchTest, play_into_sink, spoken_wav, wait_for, word_errors  # noqa: E402

SENTENCES = [
    "what is the tallest mountain in the world",
    "please tell me a story about a friendly robot",
    "how many days are there in a leap year",
    "give me a recipe for pancakes",
    "what is the population of canada",
    "explain how airplanes stay in the air",
]

# The first change inside the composer's editor, however the text arrives (typed,
# inserted or pasted).
WATCH = """
window.__composerAt = null;
new MutationObserver(() => { if (window.__composerAt === null) window.__composerAt = Date.now(); })
  .observe(document.querySelector('form#composer'), {subtree: true, childList: true, characterData: true});
'watching'
"""


class PushToTalkLatency(BenchTest):
    with_window_manager = True

    def test_measure(self):
        self.write_config({"appLanguage": "en"})
        self.signed_in()
        window = wait_for(desktop.panel_window, 20)
        self.assertIsNotNone(window)
        time.sleep(0.5)
        x, y = desktop.mascot_centre(window)
        delays, errors, words = [], 0, 0
        with tempfile.TemporaryDirectory() as tmp:
            for index, sentence in enumerate(SENTENCES):
                wav = spoken_wav(sentence, os.path.join(tmp, f"{index}.wav"))
                self.eval(WATCH)
                before = json.loads(self.eval("JSON.stringify(window.__fixtureSent)")["result"])
                desktop.xdotool("mousemove", x, y, "mousedown", "1")
                time.sleep(1.0)
                play_into_sink(wav)
                time.sleep(0.3)
                desktop.xdotool("mouseup", "1")
                released = time.time() * 1000
                sent = wait_for(lambda: json.loads(self.eval("JSON.stringify(window.__fixtureSent)")["result"])
                                [len(before):], 20)
                self.assertTrue(sent, f"nothing sent for {sentence!r}")
                at = float(self.eval("String(window.__composerAt)")["result"])
                delays.append(at - released)
                errors += word_errors(sentence, sent[0])
                words += len(sentence.split())
                print(f"  {sentence!r} -> {sent[0]!r}: {at - released:.0f} ms", file=sys.stderr)
                time.sleep(4)  # Let the echo answer finish before the next press.
        print(f"\nrelease to prompt in the composer: median {statistics.median(delays):.0f} ms, "
              f"worst {max(delays):.0f} ms over {len(delays)} presses; word errors {errors}/{words}",
              file=sys.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
