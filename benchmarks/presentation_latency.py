#!/usr/bin/env python3
"""From the moment the page marks a reply complete to the moment the answer is
presented (its telemetry event reaches the control center), measured end to end with
the real program on the bench. Run through scripts/benchmark.sh."""
import json
import statistics
import sys
import unittest

from bench import BenchTest, wait_for

ROUNDS = 6


class PresentationLatency(BenchTest):
    def test_measure(self):
        self.program()
        self.log_in()
        self.assertTrue(self.wait_config(lambda c: c["verifiedAccounts"]))
        for delay_ms, label in ((500, "last words 0.5 s before the turn is marked complete"),
                                (0, "last words and completion at the same instant")):
            self.eval(f"window.__fixtureCompleteDelay = {delay_ms}")
            self.measure(label)

    def measure(self, label):
        delays = []
        for round_ in range(ROUNDS):
            before = len(self.control.received("/telemetry"))
            self.request("test-prompt.txt", f"latency round {round_}")
            events = wait_for(lambda: self.control.received("/telemetry")[before:], 40)
            self.assertTrue(events)
            completed = json.loads(self.eval("JSON.stringify(window.__completedAt)")["result"])
            delays.append(events[0]["time"] * 1000 - completed[-1])
        print(f"\npresentation after completion ({label}): median {statistics.median(delays):.0f} ms, "
              f"worst {max(delays):.0f} ms over {ROUNDS} prompts", file=sys.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
