#!/usr/bin/env python3
"""The mascot panel on a real desktop: a window manager, and real pointer and key
events from xdotool. A click opens the capsule, a question typed there is answered
in the bubble, a drag moves the panel and its place is saved, a Control-click opens
the menu and is not a tap."""
import math
import os
import struct
import subprocess
import tempfile
import time
import unittest
import zlib

from bench import BenchTest, DEV_DIR, read_json, wait_for

PANEL_TITLE = "QEN Desktop Mascot"


def xdotool(*args):
    return subprocess.run(["xdotool", *[str(a) for a in args]], check=True, capture_output=True, text=True).stdout


def panel_window():
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", PANEL_TITLE],
                         capture_output=True, text=True).stdout.split()
    return out[0] if out else None


def geometry(window):
    """The window's top-left corner and size in root coordinates."""
    values = {}
    for line in xdotool("getwindowgeometry", "--shell", window).splitlines():
        key, _, value = line.partition("=")
        values[key] = int(value) if value.lstrip("-").isdigit() else value
    return values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]


def mascot_centre(window):
    """Where the mascot is on screen: with the capsule closed the mascot (164 points)
    sits on the panel's bottom padding."""
    x, y, width, height = geometry(window)
    return x + width // 2, y + height - 10 - 82


def screen(*args):
    """What the bench's screen reader prints (see bench/screen.py)."""
    return subprocess.run(["/usr/bin/python3", os.path.join(os.path.dirname(os.path.abspath(__file__)), "bench",
                                                            "screen.py"), *[str(a) for a in args]],
                          capture_output=True, text=True, check=True).stdout


def presses_in(path):
    """The presses the window beneath noted: (button, x, y) each."""
    with open(path, encoding="utf-8") as f:
        return [tuple(int(v) for v in line.split()) for line in f if line.strip()]


def screen_height():
    return int(xdotool("getdisplaygeometry").split()[1])


def png(width, height, rgba=(40, 160, 240, 255)):
    """A real PNG image of one colour."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    rows = b"".join(b"\0" + bytes(rgba) * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    return struct.unpack(">II", head[16:24])


def visible_windows(pid):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                         capture_output=True, text=True).stdout.split()
    return set(out)


class Mascot(BenchTest):
    with_window_manager = True

    def panel(self):
        window = wait_for(panel_window, 20)
        self.assertIsNotNone(window, "no mascot panel")
        time.sleep(0.5)  # Let the window manager place it.
        return window

    def window_beneath(self, x, y, width, height):
        """A plain pink window under the panel (see bench/beneath_window.py); answers
        the file its presses are noted in."""
        presses = tempfile.NamedTemporaryFile(prefix="viri-beneath-", delete=False).name
        self.addCleanup(os.remove, presses)
        beneath = subprocess.Popen(["/usr/bin/python3", os.path.join(os.path.dirname(os.path.abspath(__file__)), "bench",
                                                                     "beneath_window.py"),
                                    str(x), str(y), str(width), str(height), presses])
        self.addCleanup(lambda: (beneath.terminate(), beneath.wait(10)))
        self.assertTrue(wait_for(lambda: subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--name", "Bench beneath"], capture_output=True).returncode == 0,
            10), "the window beneath did not appear")
        return presses


    def test_the_clear_corners_of_the_panel_pass_clicks_and_show_the_window_beneath(self):
        # Openbox composites nothing: without a shape the panel's clear pixels would
        # show black and take every click.
        self.program()
        window = self.panel()
        x, y, width, height = geometry(window)
        presses = self.window_beneath(x - 40, y - 40, width + 80, height + 80)
        pink = (200, 40, 120)

        def pixel(px, py):
            return tuple(int(v) for v in screen("pixel", px, py).split())

        def shows_beneath(px, py):
            return all(abs(a - b) <= 2 for a, b in zip(pixel(px, py), pink))

        beside = (x - 20, y + height // 2)
        self.assertTrue(wait_for(lambda: shows_beneath(*beside), 5), pixel(*beside))
        self.assertEqual(geometry(window)[:2], (x, y), "the panel moved")
        corners = [(x + 4, y + 4), (x + width - 5, y + 4), (x + 4, y + height - 5), (x + width - 5, y + height - 5)]
        for corner in corners:
            self.assertTrue(shows_beneath(*corner), f"{corner} shows {pixel(*corner)}")
        self.assertFalse(shows_beneath(*mascot_centre(window)), "the mascot is not drawn")

        for n, (cx, cy) in enumerate(corners, start=1):
            xdotool("mousemove", cx, cy, "click", "1")
            self.assertTrue(wait_for(lambda: len(presses_in(presses)) >= n, 5), f"the click at {cx},{cy} was taken")
            self.assertEqual(presses_in(presses)[n - 1], (1, cx, cy))

        # A tap on the mascot stays the panel's and opens the capsule, which is
        # then drawn where the window beneath showed before; the corners stay clear.
        capsule = (x + width // 2 + 60, y + height - 10 - 16)
        self.assertTrue(shows_beneath(*capsule))
        xdotool("mousemove", *mascot_centre(window), "click", "1")
        self.assertTrue(wait_for(lambda: not shows_beneath(*capsule), 5), "no capsule opened")
        self.assertEqual(len(presses_in(presses)), len(corners), "the window beneath took the tap")
        for corner in corners:
            self.assertTrue(shows_beneath(*corner), f"{corner} shows {pixel(*corner)} with the capsule open")
        xdotool("mousemove", *corners[0], "click", "1")
        self.assertTrue(wait_for(lambda: len(presses_in(presses)) == len(corners) + 1, 5), "a corner took a click")

    def test_clear_pixels_show_the_screen_beneath_with_and_without_a_compositing_manager(self):
        # Openbox composites nothing. Without a compositing manager the window keeps
        # only what covers the screen at every moment: no glow and no shadow is drawn
        # over black there. With one, the glow and the shadows are drawn over what
        # is beneath; and when it goes away again, the cut shape comes back.
        self.program()
        window = self.panel()
        x, y, width, height = geometry(window)
        presses = self.window_beneath(x - 40, y - 40, width + 80, height + 80)
        compositor = None
        try:
            pink = (200, 40, 120)

            def pixels(points):
                out = screen("pixels", *[v for p in points for v in p]).splitlines()
                return [tuple(int(v) for v in line.split()) for line in out]

            def pink_at(points):
                return [p for p, seen in zip(points, pixels(points)) if any(abs(a - b) > 2 for a, b in zip(seen, pink))]

            self.assertTrue(wait_for(lambda: not pink_at([(x - 20, y + height // 2)]), 10),
                            "the window beneath did not appear")
            # Open the capsule: the mascot moves up above it.
            xdotool("mousemove", *mascot_centre(window), "click", "1")
            capsule_middle = (x + width // 2 + 60, y + height - 10 - 16)
            self.assertTrue(wait_for(lambda: pink_at([capsule_middle]), 5), "no capsule opened")
            time.sleep(0.5)
            # The mascot's centre with the capsule open: 52 units of capsule strip above
            # the padding, the mascot's square of 164 above that.
            cx, cy = x + width // 2, y + height - 10 - 32 - 6 - 82
            ring = [(round(cx + 64 * math.cos(a / 36 * math.pi)), round(cy + 64 * math.sin(a / 36 * math.pi)))
                    for a in range(72)]
            ring = [p for p in ring if p[1] < y + height - 10 - 32 - 2]
            # Where the capsule's shadow falls: 4 units below its outline.
            shadow = [(x + width // 2 + dx, y + height - 10 + 4) for dx in range(-60, 61, 10)]
            shots = os.environ.get("VIRI_SHOTS_DIR")
            if shots:
                screen("save", x - 10, y - 10, width + 20, height + 20, os.path.join(shots, "panel-no-compositor.png"))
            self.assertEqual(pink_at(ring), [], "the glow's room shows something other than the window beneath")
            self.assertEqual(pink_at(shadow), [], "the capsule's shadow shows something other than the window beneath")
            self.assertNotEqual(pink_at([(cx, cy)]), [], "the mascot is not drawn")

            compositor = subprocess.Popen(["xcompmgr"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

            def shadow_drawn():
                seen = pixels(shadow)
                # Darker than the window beneath, and not black.
                return all(60 < r < 196 for r, _, _ in seen)

            self.assertTrue(wait_for(shadow_drawn, 10), f"no shadow over the window beneath: {pixels(shadow)}")
            if shots:
                screen("save", x - 10, y - 10, width + 20, height + 20, os.path.join(shots, "panel-compositor.png"))
            corners = [(x + 4, y + 4), (x + width - 5, y + 4), (x + 4, y + height - 5)]
            self.assertEqual(pink_at(corners), [], "a corner is not clear with a compositing manager")
            xdotool("mousemove", *corners[0], "click", "1")
            self.assertTrue(wait_for(lambda: len(presses_in(presses)) == 1, 5), "the panel took the click on its corner")
            self.assertNotEqual(pink_at([capsule_middle]), [], "the capsule closed")

            compositor.terminate()
            compositor.wait(10)
            compositor = None
            self.assertTrue(wait_for(lambda: not pink_at(shadow), 10), f"the shadow stayed: {pixels(shadow)}")
            self.assertEqual(pink_at(ring), [])
        finally:
            if compositor:
                compositor.terminate()
                compositor.wait(10)

    def test_a_screen_that_shrinks_while_the_program_runs_takes_the_panel_back_inside(self):
        # A nested display server whose screen can be resized, as a monitor is
        # swapped or its resolution changed. Its screen is 1024 x 640 at first, small
        # enough that the outer window manager leaves it its size.
        ready_r, ready_w = os.pipe()
        nested = subprocess.Popen(["Xephyr", "-screen", "1024x640", "-resizeable", "-noreset", "-nolisten", "tcp",
                                   "-displayfd", str(ready_w)], pass_fds=(ready_w,),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(ready_w)
        outer = os.environ["DISPLAY"]
        program = None
        try:
            with os.fdopen(ready_r) as ready:
                number = ready.readline().strip()
            self.assertTrue(number.isdigit(), "the nested display did not start")
            os.environ["DISPLAY"] = f":{number}"
            # Stored at 600 from the left and 300 up: 60 from the top.
            program = self.program(config={"posX": 600, "posY": 300})
            window = self.panel()
            self.assertEqual(geometry(window), (600, 60, 320, 280))
            subprocess.run(["xrandr", "-s", "800x600"], check=True, capture_output=True)
            # The launch rule: 16 from the right edge; its height still fits.
            self.assertTrue(wait_for(lambda: geometry(window)[:2] == (800 - 320 - 16, 60), 10), geometry(window))
            # Smaller than the panel: its right and top edges stay 16 inside.
            subprocess.run(["xrandr", "-s", "320x240"], check=True, capture_output=True)
            self.assertTrue(wait_for(lambda: geometry(window)[:2] == (320 - 16 - 320, 16), 10), geometry(window))
            # A larger one takes it back in from the left, and leaves its height.
            subprocess.run(["xrandr", "-s", "1024x768"], check=True, capture_output=True)
            self.assertTrue(wait_for(lambda: geometry(window)[:2] == (16, 16), 10), geometry(window))
            # The stored place stays the user's.
            self.assertEqual((self.config()["posX"], self.config()["posY"]), (600, 300))
        finally:
            if program:
                program.stop()
            os.environ["DISPLAY"] = outer
            nested.terminate()
            nested.wait(10)

    def test_a_question_typed_into_the_capsule_is_answered(self):
        self.signed_in()
        window = self.panel()
        x, y = mascot_centre(window)
        xdotool("mousemove", x, y, "click", "1")
        time.sleep(0.8)
        # The capsule's strip belongs to the capsule: a click on its text field is no
        # tap (a tap would close the capsule again).
        wx, wy, width, height = geometry(window)
        xdotool("mousemove", wx + width // 2, wy + height - 10 - 15, "click", "1")
        time.sleep(0.3)
        xdotool("type", "--delay", "20", "What is on the bench today?")
        xdotool("key", "Return")
        events = wait_for(lambda: self.control.received("/telemetry"), 40)
        self.assertTrue(events, self.debug_log())
        self.assertEqual(events[0]["body"]["fullAnswer"], "Echo: What is on the bench today?")
        self.assertEqual(self.eval("JSON.stringify(window.__fixtureSent)")["result"],
                         '["What is on the bench today?"]')

    def test_a_drag_moves_the_panel_and_its_place_is_saved(self):
        self.program()
        window = self.panel()
        x0, y0, width, height = geometry(window)
        x, y = mascot_centre(window)
        xdotool("mousemove", x, y, "mousedown", "1")
        for step in range(1, 11):
            xdotool("mousemove", x - 20 * step, y - 10 * step)
            time.sleep(0.03)
        xdotool("mouseup", "1")
        config = self.wait_config(lambda c: "posX" in c and "posY" in c)
        self.assertIsNotNone(config, "the new place was not saved")
        x1, y1, _, _ = geometry(window)
        self.assertEqual((x1, y1), (x0 - 200, y0 - 100))
        # Saved with the origin at the bottom left of the screen, y up.
        self.assertEqual((config["posX"], config["posY"]), (x1, screen_height() - (y1 + height)))

    def test_at_double_scale_the_panel_is_drawn_at_device_pixels_and_places_are_logical(self):
        # The bench's screen is 1280 x 800 pixels: 640 x 400 units at double scale.
        self.program(env={"GDK_SCALE": "2"})
        window = self.panel()
        x0, y0, width, height = geometry(window)
        self.assertEqual((width, height), (640, 560))
        self.window_beneath(x0 - 40, y0 - 40, width + 80, height + 80)
        pink = "200 40 120\n"
        shots = os.environ.get("VIRI_SHOTS_DIR")
        # The mascot's centre: 10 units of padding and half its 164 above the bottom.
        cx, cy = x0 + width // 2, y0 + height - 2 * (10 + 82)
        self.assertTrue(wait_for(lambda: screen("pixel", x0 + 8, y0 + 8) == pink, 5), "the corner is not clear")
        self.assertNotEqual(screen("pixel", cx, cy), pink, "the mascot is not drawn at its place")
        # A tap opens the capsule, drawn in the bottom 52 units.
        capsule = (x0 + width // 2 + 120, y0 + height - 2 * (10 + 16))
        self.assertEqual(screen("pixel", *capsule), pink)
        xdotool("mousemove", cx, cy, "click", "1")
        self.assertTrue(wait_for(lambda: screen("pixel", *capsule) != pink, 5), "no capsule opened")
        if shots:
            time.sleep(0.5)
            screen("save", x0 - 20, y0 - 20, width + 40, height + 40, os.path.join(shots, "panel-double-scale.png"))
        # A tap on the mascot, now above the capsule, closes it again.
        xdotool("mousemove", cx, cy - 2 * (32 + 6) // 2 * 2, "click", "1")
        self.assertTrue(wait_for(lambda: screen("pixel", *capsule) == pink, 5), "the capsule stayed open")
        time.sleep(0.5)
        # A drag of 200 pixels left and 100 up moves the panel by 100 and 50 units,
        # and the place is saved in units.
        xdotool("mousemove", cx, cy, "mousedown", "1")
        for step in range(1, 11):
            xdotool("mousemove", cx - 20 * step, cy - 10 * step)
            time.sleep(0.03)
        xdotool("mouseup", "1")
        config = self.wait_config(lambda c: "posX" in c and "posY" in c)
        self.assertIsNotNone(config, "the new place was not saved")
        x1, y1, _, _ = geometry(window)
        self.assertEqual((x1, y1), (x0 - 200, y0 - 100))
        self.assertEqual((config["posX"], config["posY"]), (x1 / 2, (screen_height() - (y1 + height)) / 2))

    def test_a_control_click_opens_the_menu_and_is_no_tap(self):
        program = self.program()
        window = self.panel()
        before = visible_windows(program.process.pid)
        x, y = mascot_centre(window)
        xdotool("mousemove", x, y, "keydown", "ctrl", "click", "1", "keyup", "ctrl")
        menus = wait_for(lambda: visible_windows(program.process.pid) - before or None, 5)
        self.assertTrue(menus, "no menu opened")
        xdotool("key", "Escape")
        self.assertTrue(wait_for(lambda: not (visible_windows(program.process.pid) - before), 5))
        # A tap would have opened the capsule, whose text field takes typing: nothing
        # typed now may reach the page.
        xdotool("type", "not a prompt")
        xdotool("key", "Return")
        time.sleep(2)
        self.assertEqual(self.eval("JSON.stringify(window.__fixtureSent || [])")["result"], "[]")

    def test_the_rename_dialog_from_the_menu_stores_a_name_and_resets_it(self):
        self.program()
        window = self.panel()
        x, y = mascot_centre(window)

        def rename(text, *keys):
            xdotool("mousemove", x, y, "click", "3")
            time.sleep(0.7)
            # Header, settings, live voice, language, voice, then "Rename…".
            xdotool("key", *(["Down"] * 6), "Return")
            time.sleep(1.0)
            if text is not None:
                xdotool("key", "ctrl+a")
                xdotool("type", "--delay", "20", text)
            xdotool("key", *keys)

        rename("  Bolt the Brave ", "Return")
        config = self.wait_config(lambda c: c.get("mascotNames", {}).get("orb") == "Bolt the Brave")
        self.assertIsNotNone(config, self.config())
        # From the field: Save, then "Use default", which goes back to the default name.
        rename(None, "Tab", "Tab", "Return")
        self.assertIsNotNone(self.wait_config(lambda c: c.get("mascotNames") == {}), self.config())

    def test_the_status_light_turns_green_once_the_session_is_verified(self):
        # Frames already painted are copied again while the mascot breathes: one
        # painted before the log-in must not come back after it.
        self.program()
        x, y = mascot_centre(self.panel())
        badge = (x + 35, y - 37)  # The light's centre, one pixel or two either way as it breathes.

        def light():
            return tuple(int(v) for v in screen("pixel", *badge).split())

        time.sleep(2)  # A breath or so of frames.
        red, green, blue = light()
        self.assertGreater(red, green + 40, "not amber before the log-in")
        self.log_in()
        self.assertTrue(self.wait_config(lambda c: c["verifiedAccounts"]))
        for _ in range(12):  # Over more than a breath.
            time.sleep(0.25)
            red, green, blue = light()
            self.assertGreater(green, red + 40, "not green after the log-in")
            self.assertGreater(green, blue + 20)

    def test_a_snapshot_request_writes_the_panel_without_the_dot_picture_and_where_it_is(self):
        with open(os.path.join(DEV_DIR, "dot-mascot.png"), "wb") as f:
            f.write(png(64, 64))
        self.program({"selectedDotMascot": "Todd", "borderAccent": "amber"})
        self.panel()
        self.request("snapshot-request.json", {"tag": "bench", "accent": "rose", "capsule": True, "input": "draft",
                                               "state": "thinking"})
        shots = os.path.join(DEV_DIR, "snapshots")
        description = wait_for(lambda: read_json(os.path.join(shots, "mascot-bench.json")), 15)
        self.assertIsNotNone(description, "no snapshot was written")
        self.assertTrue(wait_for(lambda: os.path.exists(os.path.join(shots, "mascot-bench.png")), 5))
        self.assertEqual(png_size(os.path.join(shots, "mascot-bench.png")), (960, 840))
        # The capsule sits under the picture, so the picture's square is higher than
        # its resting place (x centred, 164 points square).
        [entry] = description["mascots"]
        self.assertEqual((entry["x"], entry["w"], entry["h"], entry["image"]), (78, 164, 164, 146))
        self.assertLess(entry["y"], 280 - 10 - 164)
        self.assertFalse(os.path.exists(os.path.join(DEV_DIR, "snapshot-request.json")))
        time.sleep(1)
        self.assertEqual(self.config()["borderAccent"], "amber")  # The accent was never saved.


if __name__ == "__main__":
    unittest.main(verbosity=2)
