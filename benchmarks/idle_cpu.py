#!/usr/bin/env python3
"""Processor use of the whole program (its process and every process under it: the
web engine's, the speech service's) over 60 s, signed in on the bench: awake and idle
with the web session resting, asleep (session locked through a mock logind), and awake
with an active session (the capsule open). Run through scripts/benchmark.sh."""
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
import mascot_test as desktop  # noqa: E402
from bench import BenchTest, process_tree, wait_for  # noqa: E402
from power_test import Bus, web_session_mapped  # noqa: E402

WINDOW = 60.0
TICKS = os.sysconf("SC_CLK_TCK")


def tree_seconds(root):
    """User and system time of the process and all its descendants now alive."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", encoding="ascii") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        children.setdefault(int(fields[1]), []).append((int(entry), int(fields[11]) + int(fields[12])))
    total, todo = 0, [root]
    with open(f"/proc/{root}/stat", encoding="ascii") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    total += int(fields[11]) + int(fields[12])
    while todo:
        for pid, ticks in children.get(todo.pop(), []):
            total += ticks
            todo.append(pid)
    return total / TICKS


def tree_run_ns(root):
    """Run time in ns of every thread of the process and its descendants now alive.
    The tick counts above are rounded down to 10 ms per process at each end, a few
    hundredths of a percent over a window; these are exact, but miss threads that
    end within the window."""
    run = {}
    for pid in process_tree(root):
        try:
            tasks = os.listdir(f"/proc/{pid}/task")
        except OSError:
            continue
        for task in tasks:
            try:
                with open(f"/proc/{pid}/task/{task}/schedstat", encoding="ascii") as f:
                    run[int(task)] = int(f.read().split()[0])
            except OSError:
                continue
    return run


def percent_of_a_core(pid, keep_user_active=False):
    """Over WINDOW seconds, from the tick counts and from the threads' run times.
    Where the user is to count as present, the pointer moves in the screen's corner,
    far from the panel, every 20 s: without input the mascot would fall asleep 120 s
    after the display started, partway through a window."""
    before = tree_seconds(pid)
    run_before = tree_run_ns(pid)
    end = time.monotonic() + WINDOW
    corner = 0
    while (left := end - time.monotonic()) > 0:
        if keep_user_active:
            corner = 1 - corner
            desktop.xdotool("mousemove", 2 + corner, 2)
        time.sleep(min(20.0, left))
    ticks = 100.0 * (tree_seconds(pid) - before) / WINDOW
    run_after = tree_run_ns(pid)
    run = sum(ns - run_before[task] for task, ns in run_after.items() if task in run_before)
    return ticks, 100.0 * run / 1e9 / WINDOW


class IdleCpu(BenchTest):
    with_window_manager = True

    def test_measure(self):
        bus = Bus()
        try:
            program = self.program(env=bus.logind_session())
            self.log_in()
            self.assertTrue(self.wait_config(lambda c: c["verifiedAccounts"]))
            window = wait_for(desktop.panel_window, 20)
            self.assertTrue(wait_for(lambda: web_session_mapped() is False, 60), "the session did not rest")
            pid = program.process.pid
            resting = percent_of_a_core(pid, keep_user_active=True)
            bus.lock(True)
            time.sleep(1)
            asleep = percent_of_a_core(pid)
            bus.lock(False)
            x, y = desktop.mascot_centre(window)
            desktop.xdotool("mousemove", x, y, "click", "1")
            self.assertTrue(wait_for(web_session_mapped, 5))
            active = percent_of_a_core(pid, keep_user_active=True)
            print(f"\nwhole program over {WINDOW:.0f} s: awake idle, session resting {resting[0]:.2f} % of a core; "
                  f"asleep {asleep[0]:.2f} %; awake, session active {active[0]:.2f} %", file=sys.stderr)
            print(f"threads' run time over the same windows: {resting[1]:.3f} %; {asleep[1]:.3f} %; "
                  f"{active[1]:.3f} %", file=sys.stderr)
        finally:
            bus.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
