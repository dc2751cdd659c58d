#!/usr/bin/env python3
"""Start-up of the program, signed in already (its login kept from a first run), in
rounds interleaved with the plain WebKitGTK host (benchmarks/plain_host.cpp) and
GNOME Web when installed, on the same fixture agent page:
  - start to the panel on screen (the others: to their window on screen);
  - start to a verified session, told to the control center (the others: to the
    agent page served);
  - processor seconds of the whole process tree from start to 15 s after that.
Prints each figure's median and spread over the rounds, and the program's against the
others' as ratios. Run through scripts/benchmark.sh, which passes the plain host's
path in VIRI_PLAIN_HOST; VIRI_STARTUP_ROUNDS sets the rounds (3)."""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
import mascot_test as desktop  # noqa: E402
from bench import BenchTest  # noqa: E402
from idle_cpu import tree_seconds  # noqa: E402
from side_by_side import LOGIN, agent_page_served  # noqa: E402

PLAIN_HOST = os.environ.get("VIRI_PLAIN_HOST", "")
ROUNDS = int(os.environ.get("VIRI_STARTUP_ROUNDS", "3"))
SETTLE = 15.0


def visible_window_of(pid):
    """The first window on screen that belongs to the process or one under it."""
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                         capture_output=True, text=True).stdout.split()
    return out[0] if out else None


def poll(predicate, seconds, step=0.01):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return None


class Startup(BenchTest):
    with_window_manager = True

    def program_round(self):
        # The login is kept; the configuration does not know it yet, so that verifying
        # writes it and tells the control center.
        self.write_config({})
        start_wall, start = time.time(), time.monotonic()
        program = self.program()
        self.assertTrue(poll(desktop.panel_window, 30), "no panel")
        panel = time.monotonic() - start

        def verified_post():
            return [m for m in self.control.received("/mascot")
                    if m["time"] >= start_wall and (m["body"] or {}).get("realSessionVerified")]
        told = poll(verified_post, 40, 0.02)
        self.assertTrue(told, [(m["time"] - start_wall, m["body"]) for m in self.control.received("/mascot")])
        verified = told[0]["time"] - start_wall
        time.sleep(max(0.0, start + verified + SETTLE - time.monotonic()))
        cpu = tree_seconds(program.process.pid)
        program.stop()
        with self.control.lock:
            self.control.messages.clear()
        return panel, verified, cpu

    def other_round(self, command):
        home = tempfile.mkdtemp(prefix="viri-startup-")
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=f"{home}/.config", XDG_DATA_HOME=f"{home}/.local/share",
                   XDG_CACHE_HOME=f"{home}/.cache")
        since = time.monotonic()
        process = subprocess.Popen(command, env=env, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        try:
            self.assertTrue(poll(lambda: visible_window_of(process.pid), 30), f"{command[0]} showed no window")
            shown = time.monotonic() - since
            served = poll(lambda: agent_page_served(self.server, since), 40, 0.02)
            self.assertTrue(served, f"{command[0]} never reached the agent page")
            page = served[0].time - since
            time.sleep(max(0.0, since + page + SETTLE - time.monotonic()))
            cpu = tree_seconds(process.pid)
            return shown, page, cpu
        finally:
            process.terminate()
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()
            shutil.rmtree(home, ignore_errors=True)

    def test_measure(self):
        # A first run signs in; the later ones find the login kept.
        first = self.signed_in()
        time.sleep(2)
        first.stop()
        others = []
        if PLAIN_HOST:
            others.append(("plain WebKitGTK host", [PLAIN_HOST, LOGIN]))
        if shutil.which("epiphany"):
            others.append(("GNOME Web", ["epiphany", "--private-instance", LOGIN]))
        rows = {"program": []}
        for name, _ in others:
            rows[name] = []
        for _ in range(ROUNDS):
            rows["program"].append(self.program_round())
            for name, command in others:
                rows[name].append(self.other_round(command))

        def figure(values):
            return f"{statistics.median(values):.2f} s ({min(values):.2f}-{max(values):.2f})"

        ours = [statistics.median(column) for column in zip(*rows["program"])]
        print(f"\nstart-up over {ROUNDS} rounds, median (range):", file=sys.stderr)
        for name, measured in rows.items():
            shown, ready, cpu = zip(*measured)
            ratio = ""
            if name != "program":
                theirs = [statistics.median(column) for column in (shown, ready, cpu)]
                ratio = (f"  [program against it: on screen x{ours[0] / theirs[0]:.2f}, ready x{ours[1] / theirs[1]:.2f},"
                         f" processor x{ours[2] / theirs[2]:.2f}]")
            ready_name = "verified" if name == "program" else "agent page"
            print(f"  {name}: on screen {figure(shown)}, {ready_name} {figure(ready)}, processor to {SETTLE:.0f} s "
                  f"after {figure(cpu)}{ratio}", file=sys.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
