#!/usr/bin/env python3
"""A long run on the bench: a prompt every 20 s for 30 minutes (SOAK_MINUTES to
change it), each answered and presented; prints how many failed and how much the
resident memory of the whole process tree grew from after the third answer to the
end, per process. With VIRI_PLAIN_HOST set, the same prompts then go to a plain
WebKitGTK host on the same page, painted as the program paints it and asked only
every 2 s whether the answer is complete: the page's own growth, to tell from the
program's.
Run through scripts/benchmark.sh or tests/e2e/bench/run-bench.sh."""
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from bench import BenchTest, process_tree, wait_for  # noqa: E402
from prompt_cpu import COMPLETE, LOGIN_PATH, PLAIN_HOST, PlainHost  # noqa: E402

MINUTES = float(os.environ.get("SOAK_MINUTES", "30"))
PERIOD = 20.0


def tree_rss_mb(root, by_name=None):
    """Resident memory of the process and all its descendants, in MB; by_name (a
    dict) collects it per process name as well."""
    total = 0
    for pid in process_tree(root):
        try:
            with open(f"/proc/{pid}/status", encoding="ascii") as f:
                fields = dict(line.split(":", 1) for line in f if ":" in line)
            kb = int(fields.get("VmRSS", "0 kB").split()[0])
            total += kb
            if by_name is not None:
                name = fields["Name"].strip()
                by_name[name] = by_name.get(name, 0) + kb / 1024
        except (OSError, ValueError, KeyError):
            pass
    return total / 1024


class Soak(BenchTest):
    def test_soak(self):
        self.write_config({"voiceReadbackEnabled": False})
        program = self.signed_in()
        pid = program.process.pid
        prompts = int(MINUTES * 60 / PERIOD)
        failed, samples, parts = 0, [], []
        warm_up = 3  # The first answers load what every later one reuses.
        begin = time.monotonic()
        for n in range(prompts):
            due = begin + n * PERIOD
            time.sleep(max(0.0, due - time.monotonic()))
            before = len(self.control.received("/telemetry"))
            self.request("test-prompt.txt", f"Soak question {n}")
            answered = wait_for(lambda: len(self.control.received("/telemetry")) > before, PERIOD - 1)
            last = self.control.received("/telemetry")[-1]["body"]["fullAnswer"] if answered else None
            if last != f"Echo: Soak question {n}":
                failed += 1
            by_name = {}
            samples.append(tree_rss_mb(pid, by_name))
            parts.append(by_name)
        base = min(warm_up, len(samples)) - 1
        growth = {name: parts[-1].get(name, 0) - parts[base].get(name, 0) for name in parts[-1]}
        print(f"\nsoak: {prompts} prompts over {MINUTES:.0f} min, {failed} failed; resident memory of the "
              f"process tree {samples[base]:.1f} MB after {base + 1} answers, {samples[-1]:.1f} MB at the end "
              f"(growth {samples[-1] - samples[base]:+.1f} MB, peak {max(samples):.1f} MB); by process: "
              + ", ".join(f"{name} {g:+.1f} MB" for name, g in sorted(growth.items()) if abs(g) >= 0.05),
              file=sys.stderr)
        self.assertEqual(failed, 0)
        if PLAIN_HOST:
            program.stop()
            self.plain_host(prompts)

    def plain_host(self, prompts):
        host = PlainHost("https://chatgpt.com" + LOGIN_PATH, "--no-compositing")
        try:
            self.assertTrue(wait_for(lambda: host.run("typeof window.__fixtureSetDraft") == "function", 30))
            samples, parts = [], []
            begin = time.monotonic()
            for n in range(prompts):
                time.sleep(max(0.0, begin + n * PERIOD - time.monotonic()))
                done = int(host.run(COMPLETE))
                # One script text for every prompt, as the program sends them: a
                # text of its own each time would be compiled and kept by the page.
                host.run("window.__soakPrompt = (window.__soakPrompt || 0) + 1; "
                         "window.__fixtureSetDraft('Soak question ' + (window.__soakPrompt - 1)); "
                         "document.querySelector('button[data-testid=\"send-button\"]').click(); 'ok'")
                # Every script run in the page adds a little to what it keeps, so
                # the host asks seldom.
                self.assertTrue(wait_for(lambda: int(host.run(COMPLETE)) > done, PERIOD - 1, interval=2.0))
                by_name = {}
                samples.append(tree_rss_mb(host.process.pid, by_name))
                parts.append(by_name)
            base = min(3, len(samples)) - 1
            growth = {name: parts[-1].get(name, 0) - parts[base].get(name, 0) for name in parts[-1]}
            print(f"soak, plain host, same prompts: growth {samples[-1] - samples[base]:+.1f} MB; by process: "
                  + ", ".join(f"{name} {g:+.1f} MB" for name, g in sorted(growth.items()) if abs(g) >= 0.05),
                  file=sys.stderr)
        finally:
            host.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
