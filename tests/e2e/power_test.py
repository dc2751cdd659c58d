#!/usr/bin/env python3
"""Power saving on a real desktop: the mascot stops animating while a window covers
it, while logind or the screen saver says the session is locked, and starts again
afterwards; the hidden web session is taken off screen after 30 quiet seconds and a
tap brings it back. Whether the mascot animates is read from the screen where the
panel can be seen, and from its main thread's processor time: drawing the breathing
mascot costs a few times what the idle timers do."""
import os
import re
import subprocess
import sys
import time
import unittest

import mascot_test as desktop
from bench import BenchTest, wait_for

SYSTEM_PYTHON = "/usr/bin/python3"
HERE = os.path.dirname(os.path.abspath(__file__))


def main_thread_seconds(pid):
    with open(f"/proc/{pid}/task/{pid}/schedstat", encoding="ascii") as f:
        return int(f.read().split()[0]) / 1e9


def busy(pid, seconds=4.0):
    """Processor seconds the main thread spent over the given time."""
    before = main_thread_seconds(pid)
    time.sleep(seconds)
    return main_thread_seconds(pid) - before


def pictures_shown(window):
    """How many different pictures the mascot's square showed in 1.5 s."""
    x, y = desktop.mascot_centre(window)
    return int(desktop.screen("frames", x - 82, y - 82, 164, 164, 11, 0.15))


def web_session_mapped():
    tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
    match = re.search(r'^\s*(0x[0-9a-f]+) "Virirodad web session"', tree, re.M)
    if not match:
        return None
    info = subprocess.run(["xwininfo", "-id", match.group(1)], capture_output=True, text=True).stdout
    return "IsViewable" in info


class Bus:
    """A second message bus, used as the system bus, with mock services on it."""

    def __init__(self):
        self.daemon = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--print-address=1"], stdout=subprocess.PIPE, text=True)
        self.address = self.daemon.stdout.readline().strip()
        self.mocks = []

    def mock(self, template, system):
        env = dict(os.environ)
        if system:
            env["DBUS_SYSTEM_BUS_ADDRESS"] = self.address
        args = [SYSTEM_PYTHON, "-m", "dbusmock", "--template", template] + (["--system"] if system else [])
        self.mocks.append(subprocess.Popen(args, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))

    def call(self, name, path, method, *args, system=True):
        where = ["--address", self.address] if system else ["--session"]
        return wait_for(lambda: subprocess.run(
            ["gdbus", "call", *where, "--dest", name, "--object-path", path, "--method", method, *args],
            capture_output=True, text=True).returncode == 0, 10)

    LOGIND_SESSION = "/org/freedesktop/login1/session/c1"

    def logind_session(self):
        """Mocks logind with one active session, "c1"; returns what a program needs in
        its environment to find it."""
        self.mock("logind", system=True)
        if not self.call("org.freedesktop.login1", "/org/freedesktop/login1",
                         "org.freedesktop.DBus.Mock.AddSession", "c1", "seat0", "1000", "user", "true"):
            raise RuntimeError("the mock logind did not answer")
        return {"DBUS_SYSTEM_BUS_ADDRESS": self.address, "XDG_SESSION_ID": "c1"}

    def lock(self, locked):
        return self.call("org.freedesktop.login1", self.LOGIND_SESSION, "org.freedesktop.login1.Session.SetLockedHint",
                  "true" if locked else "false")

    def close(self):
        for process in self.mocks + [self.daemon]:
            process.terminate()
            process.wait(10)


class PowerSaving(BenchTest):
    with_window_manager = True

    def awake_and_asleep(self, pid, sleep, wake, window=None):
        """Main-thread time while awake, after sleep(), and after wake(); with the
        panel's window, also the pictures it shows meanwhile."""
        def measure():
            return busy(pid), pictures_shown(window) if window else None

        time.sleep(2)
        awake, moving = measure()
        sleep()
        time.sleep(1)
        asleep, still = measure()
        wake()
        time.sleep(1)
        again, moving_again = measure()
        print(f"\n  main thread over 4 s: awake {awake * 1000:.0f} ms, asleep {asleep * 1000:.0f} ms, "
              f"awake again {again * 1000:.0f} ms; pictures in 1.5 s: {moving}, {still}, {moving_again}",
              file=sys.stderr)
        self.assertLess(asleep * 2, awake, "the mascot kept animating")
        self.assertLess(asleep * 2, again, "the mascot did not wake")
        if window:
            self.assertGreaterEqual(moving, 3)
            self.assertEqual(still, 1, "the mascot kept animating")
            self.assertGreaterEqual(moving_again, 3, "the mascot did not wake")

    def test_a_window_over_the_panel_sends_the_mascot_to_sleep(self):
        program = self.program()
        window = wait_for(desktop.panel_window, 20)
        self.assertIsNotNone(window)
        x, y, width, height = desktop.geometry(window)
        cover = []

        def raise_cover():
            cover.append(subprocess.Popen([SYSTEM_PYTHON, os.path.join(HERE, "bench", "cover_window.py"),
                                           str(x - 40), str(y - 40), str(width + 80), str(height + 80)]))
            self.assertTrue(wait_for(lambda: subprocess.run(
                ["xdotool", "search", "--onlyvisible", "--name", "Bench cover"], capture_output=True).returncode == 0,
                10))

        def lower_cover():
            cover[0].terminate()
            cover[0].wait(10)

        self.awake_and_asleep(program.process.pid, raise_cover, lower_cover)

    def test_a_locked_session_sends_the_mascot_to_sleep(self):
        bus = Bus()
        try:
            program = self.program(env=bus.logind_session())
            window = wait_for(desktop.panel_window, 20)
            self.assertIsNotNone(window)
            self.awake_and_asleep(program.process.pid, lambda: self.assertTrue(bus.lock(True)),
                                  lambda: self.assertTrue(bus.lock(False)), window)
        finally:
            bus.close()

    def test_an_active_screen_saver_sends_the_mascot_to_sleep(self):
        bus = Bus()
        try:
            bus.mock("gnome_screensaver", system=False)
            self.assertTrue(bus.call("org.gnome.ScreenSaver", "/org/gnome/ScreenSaver",
                                     "org.gnome.ScreenSaver.GetActive", system=False))
            program = self.program()
            window = wait_for(desktop.panel_window, 20)
            self.assertIsNotNone(window)

            def active(value):
                self.assertTrue(bus.call("org.gnome.ScreenSaver", "/org/gnome/ScreenSaver",
                                         "org.gnome.ScreenSaver.SetActive", value, system=False))

            self.awake_and_asleep(program.process.pid, lambda: active("true"), lambda: active("false"), window)
        finally:
            bus.close()

    def test_a_quiet_web_session_rests_and_a_tap_wakes_it(self):
        self.program()
        window = wait_for(desktop.panel_window, 20)
        self.assertIsNotNone(window)
        self.assertTrue(wait_for(web_session_mapped, 20), "the web session's window is not mapped")
        self.assertTrue(wait_for(lambda: web_session_mapped() is False, 50), "the quiet session did not rest")
        x, y = desktop.mascot_centre(window)
        desktop.xdotool("mousemove", x, y, "click", "1")
        self.assertTrue(wait_for(web_session_mapped, 5), "a tap did not wake the session")


if __name__ == "__main__":
    unittest.main(verbosity=2)
