#!/usr/bin/python3
"""Another X client that holds a key combination, as a program with its own global
shortcut does: a passive grab of the key on the root window.
  grab_key.py <key name> <modifier mask> <file>
Writes "grabbed" to <file> once the server has the grab, then holds it until it is
terminated (or ten minutes have passed). Talks to libX11 directly (the system has no Python binding for it)."""
import ctypes
import signal
import sys
import time

key, mask, ready = sys.argv[1], int(sys.argv[2]), sys.argv[3]
x11 = ctypes.CDLL("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XStringToKeysym.restype = ctypes.c_ulong
x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
x11.XKeysymToKeycode.restype = ctypes.c_ubyte
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XGrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                         ctypes.c_int]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]

display = x11.XOpenDisplay(None)
if not display:
    sys.exit("no display")
code = x11.XKeysymToKeycode(display, x11.XStringToKeysym(key.encode()))
GRAB_MODE_ASYNC = 1
x11.XGrabKey(display, code, mask, x11.XDefaultRootWindow(display), 1, GRAB_MODE_ASYNC, GRAB_MODE_ASYNC)
x11.XSync(display, 0)
with open(ready, "w", encoding="utf-8") as f:
    f.write("grabbed")

running = True


def stop(*_):
    global running
    running = False


signal.signal(signal.SIGTERM, stop)
end = time.monotonic() + 600
while running and time.monotonic() < end:
    time.sleep(0.1)
