#!/usr/bin/env python3
"""A long run on the bench: a prompt every 20 s for 30 minutes (SOAK_MINUTES to
change it), each answered and presented; prints how many failed and how much the
resident memory of the whole process tree grew from after the first answer to the
end. Run through scripts/benchmark.sh or tests/e2e/bench/run-bench.sh."""
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from bench import BenchTest, wait_for  # noqa: E402

MINUTES = float(os.environ.get("SOAK_MINUTES", "30"))
PERIOD = 20.0


def tree_rss_mb(root):
    """Resident memory of the process and all its descendants, in MB."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat", encoding="ascii") as f:
                    parents.setdefault(int(f.read().rsplit(")", 1)[1].split()[1]), []).append(int(entry))
            except OSError:
                pass
    total, todo = 0, [root]
    while todo:
        pid = todo.pop()
        todo.extend(parents.get(pid, []))
        try:
            with open(f"/proc/{pid}/status", encoding="ascii") as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total / 1024


class Soak(BenchTest):
    def test_soak(self):
        program = self.signed_in()
        pid = program.process.pid
        prompts = int(MINUTES * 60 / PERIOD)
        failed, start_rss, samples = 0, None, []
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
            rss = tree_rss_mb(pid)
            samples.append(rss)
            if start_rss is None:
                start_rss = rss
        print(f"\nsoak: {prompts} prompts over {MINUTES:.0f} min, {failed} failed; resident memory of the "
              f"process tree {start_rss:.1f} MB after the first answer, {samples[-1]:.1f} MB at the end "
              f"(growth {samples[-1] - start_rss:+.1f} MB, peak {max(samples):.1f} MB)", file=sys.stderr)
        print("samples (MB): " + " ".join(f"{s:.1f}" for s in samples), file=sys.stderr)
        self.assertEqual(failed, 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
