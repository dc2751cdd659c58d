#!/usr/bin/env python3
"""The program's figures side by side with a plain WebKitGTK host
(benchmarks/plain_host.cpp) and GNOME Web on the same signed-in agent page, in one
run: memory of all processes (proportional set size, so shared pages count once),
processor use over 60 s awake and with the session locked, and the time from start
to the page (the program: to its panel and to a verified session). Figures that
only the program has (the mascot's frame, the answer reader, presentation latency,
word errors) are printed by scripts/benchmark.sh beside these. Run through
scripts/benchmark.sh, which passes the plain host's path in VIRI_PLAIN_HOST."""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
import mascot_test as desktop  # noqa: E402
from bench import DEFAULT_AGENT_URL, BenchTest, process_tree, wait_for  # noqa: E402
from idle_cpu import percent_of_a_core  # noqa: E402
from power_test import Bus, web_session_mapped  # noqa: E402

PLAIN_HOST = os.environ.get("VIRI_PLAIN_HOST", "")
LOGIN = "https://chatgpt.com/auth/login?auto=1&next=" + DEFAULT_AGENT_URL.split("chatgpt.com")[1]


def pss_mb(root):
    total = 0
    for pid in process_tree(root):
        try:
            with open(f"/proc/{pid}/smaps_rollup", encoding="ascii") as f:
                total += sum(int(line.split()[1]) for line in f if line.startswith("Pss:"))
        except OSError:
            pass
    return total / 1024


def agent_page_served(server, since):
    return [r for r in server.find("chatgpt.com", "/ravo/") if r.time >= since]


class SideBySide(BenchTest):
    with_window_manager = True

    def measure(self, pid, bus):
        time.sleep(10)  # Let each settle the same way before it is measured.
        memory = pss_mb(pid)
        awake = percent_of_a_core(pid, keep_user_active=True)[0]
        bus.lock(True)
        time.sleep(1)
        asleep = percent_of_a_core(pid)[0]
        bus.lock(False)
        return memory, awake, asleep

    def test_measure(self):
        bus = Bus()
        rows = {}
        try:
            env = bus.logind_session()
            # The program.
            start = time.monotonic()
            program = self.program(env=env)
            self.assertTrue(wait_for(desktop.panel_window, 30))
            panel = time.monotonic() - start
            self.log_in()
            self.assertTrue(self.wait_config(lambda c: c["verifiedAccounts"], 30))
            verified = time.monotonic() - start
            self.assertTrue(wait_for(lambda: web_session_mapped() is False, 60), "the session did not rest")
            rows["program"] = (*self.measure(program.process.pid, bus), verified,
                               f"panel {panel:.1f} s, verified {verified:.1f} s")
            program.stop()

            others = []
            if PLAIN_HOST:
                others.append(("plain WebKitGTK host", [PLAIN_HOST, LOGIN]))
            if shutil.which("epiphany"):
                others.append(("GNOME Web", ["epiphany", "--private-instance", LOGIN]))
            for name, command in others:
                home = tempfile.mkdtemp(prefix="viri-side-")
                child_env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=f"{home}/.config",
                                 XDG_DATA_HOME=f"{home}/.local/share", XDG_CACHE_HOME=f"{home}/.cache", **env)
                since = time.monotonic()
                process = subprocess.Popen(command, env=child_env, stdin=subprocess.PIPE,
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                try:
                    served = wait_for(lambda: agent_page_served(self.server, since), 40)
                    self.assertTrue(served, f"{name} never reached the agent page")
                    page = served[0].time - since
                    rows[name] = (*self.measure(process.pid, bus), page, f"agent page {page:.1f} s")
                finally:
                    process.terminate()
                    try:
                        process.wait(10)
                    except subprocess.TimeoutExpired:
                        process.kill()
                    shutil.rmtree(home, ignore_errors=True)
        finally:
            bus.close()

        ours = rows["program"]
        print("\nside by side on the signed-in agent page (ratio: the program against it):", file=sys.stderr)
        for name, (memory, awake, asleep, seconds, start) in rows.items():
            ratio = "" if name == "program" else (
                f"  [memory x{ours[0] / memory:.2f}, awake x{ours[1] / max(awake, 0.01):.2f}, "
                f"locked x{ours[2] / max(asleep, 0.01):.2f}, verified session against its page "
                f"x{ours[3] / max(seconds, 0.01):.2f}]")
            print(f"  {name}: memory {memory:.0f} MB, processor awake {awake:.2f} %, locked {asleep:.2f} %, "
                  f"start to {start}{ratio}", file=sys.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
