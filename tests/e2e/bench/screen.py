#!/usr/bin/python3
"""Reads the screen:
  screen.py frames <x> <y> <width> <height> <samples> <seconds between samples>
      prints how many different pictures the rectangle showed;
  screen.py pixel <x> <y>
      prints the red, green and blue of one pixel;
  screen.py shot <x> <y> <width> <height> <file>
      writes the rectangle as a PNG image.
Needs the system's Python with its GTK bindings (python3-gi)."""
import hashlib
import sys
import time

import gi

gi.require_version("Gdk", "3.0")
from gi.repository import Gdk  # noqa: E402

root = Gdk.get_default_root_window()
if sys.argv[1] == "frames":
    x, y, width, height, samples = (int(v) for v in sys.argv[2:7])
    interval = float(sys.argv[7])
    seen = set()
    for i in range(samples):
        seen.add(hashlib.sha1(Gdk.pixbuf_get_from_window(root, x, y, width, height).get_pixels()).hexdigest())
        if i + 1 < samples:
            time.sleep(interval)
    print(len(seen))
elif sys.argv[1] == "pixel":
    x, y = (int(v) for v in sys.argv[2:4])
    print(*Gdk.pixbuf_get_from_window(root, x, y, 1, 1).get_pixels()[:3])
elif sys.argv[1] == "shot":
    x, y, width, height = (int(v) for v in sys.argv[2:6])
    Gdk.pixbuf_get_from_window(root, x, y, width, height).savev(sys.argv[6], "png", [], [])
else:
    sys.exit(f"unknown command {sys.argv[1]!r}")
