#!/usr/bin/env python3
"""Processor cost of one prompt, from the prompt to its finished answer, for the whole
program (its process and all under it) and, side by side in the same run, for a plain
WebKitGTK host (benchmarks/plain_host.cpp) given the same prompts on the same page.
Run through scripts/benchmark.sh with the plain host's path as its argument."""
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from bench import DEFAULT_AGENT_URL, BenchTest, wait_for  # noqa: E402
from idle_cpu import tree_seconds  # noqa: E402

PLAIN_HOST = os.environ.get("VIRI_PLAIN_HOST", "")
PROMPTS = 6
WORDS = " ".join(["the bench asks a question of some length so that the answer streams for a while"] * 3)
LOGIN_PATH = "/auth/login?auto=1&next=" + DEFAULT_AGENT_URL.split("chatgpt.com")[1]
COMPLETE = "document.querySelectorAll('article.message-row:not(.self)[data-talvt-turn-state=\"complete\"]').length"


class PlainHost:
    def __init__(self, url, *options):
        self.process = subprocess.Popen([PLAIN_HOST, *options, url], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True, bufsize=1)

    def run(self, script):
        self.process.stdin.write(script.replace("\n", " ") + "\n")
        self.process.stdin.flush()
        return self.process.stdout.readline().strip()

    def close(self):
        self.process.stdin.close()
        self.process.wait(10)


class PromptCost(BenchTest):
    def test_measure(self):
        self.write_config({"voiceReadbackEnabled": False})
        program = self.signed_in()
        time.sleep(3)
        ours = []
        for index in range(PROMPTS):
            before_events = len(self.control.received("/telemetry"))
            before = tree_seconds(program.process.pid)
            self.request("test-prompt.txt", f"{index} {WORDS}")
            self.assertTrue(wait_for(lambda: self.control.received("/telemetry")[before_events:], 60))
            ours.append(tree_seconds(program.process.pid) - before)
        program.stop()

        plain = []
        if PLAIN_HOST:
            host = PlainHost("https://chatgpt.com/auth/login?next=" + DEFAULT_AGENT_URL.split("chatgpt.com")[1])
            try:
                self.assertTrue(wait_for(lambda: host.run("document.querySelector('#login-form') ? 'y' : ''") == "y", 30))
                host.run("document.querySelector('#login-form').submit(); 'sent'")
                self.assertTrue(wait_for(lambda: host.run("typeof window.__fixtureSetDraft") == "function", 30))
                time.sleep(3)
                for index in range(PROMPTS):
                    done = int(host.run(COMPLETE))
                    before = tree_seconds(host.process.pid)
                    host.run(f"window.__fixtureSetDraft({f'{index} {WORDS}'!r}); "
                             "document.querySelector('button[data-testid=\"send-button\"]').click(); 'ok'")
                    self.assertTrue(wait_for(lambda: int(host.run(COMPLETE)) > done, 60, interval=0.2))
                    plain.append(tree_seconds(host.process.pid) - before)
            finally:
                host.close()
        print("\nprocessor seconds per prompt, prompt to finished answer: program "
              + " ".join(f"{c:.2f}" for c in ours)
              + (("; plain host " + " ".join(f"{c:.2f}" for c in plain)) if plain else ""), file=sys.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
