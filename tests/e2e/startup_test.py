#!/usr/bin/env python3
"""Starts the real program twice and checks the configuration it writes and the
single-instance rule. Runs on the bench (see bench/run-bench.sh), where a temporary
folder is mounted over the program's development directory."""
import json
import os
import re
import subprocess
import sys
import tempfile
import time
import unittest

PROGRAM = os.environ["VIRI_PROGRAM"]
DEV_DIR = os.environ["VIRI_DEV_DIR"]

EXPECTED = """{
  "borderAccent" : "cyan",
  "customURLs" : {
    "grokbot" : "https:\\/\\/grok.com\\/",
    "muse" : "https:\\/\\/manus.im\\/",
    "ravo" : "https:\\/\\/chatgpt.com\\/ravo\\/3f6c2a1e-8b4d-4e5f-9a7c-1d2e3f4a5b6c~9e1f4c7a2b8d0e3f5a6c1b9d7e2f4a08"
  },
  "dotAgentName" : "Vantrel",
  "mascotScale" : 1,
  "selectedAssistantId" : "ravo",
  "selectedDotColor" : "Cyan",
  "selectedDotMascot" : "orb",
  "updatedAt" : "UPDATED_AT",
  "verifiedAccounts" : {},
  "voiceReadbackEnabled" : true
}"""


def read(path):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except OSError:
        return ""


def wait_for(predicate, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if predicate():
            return True
        time.sleep(0.1)
    return predicate()


class Instance:
    def __init__(self, home, env_overrides=None):
        self.home = home
        env = dict(os.environ)
        env.update({
            "HOME": home,
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "XDG_RUNTIME_DIR": os.path.join(home, "runtime"),
            "NO_AT_BRIDGE": "1",
        })
        env.update(env_overrides or {})
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
        self.env = env
        self.config_file = os.path.join(env["XDG_CONFIG_HOME"], "QENVirirodad", "config.json")

    def start(self):
        return subprocess.Popen([PROGRAM], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def stop(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait(10)


class StartUp(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="viri-e2e-home-")
        for name in os.listdir(DEV_DIR):
            os.remove(os.path.join(DEV_DIR, name))
        self.dev_file = os.path.join(DEV_DIR, "local-config.json")

    def check_single_instance(self, instance):
        first = instance.start()
        try:
            self.assertTrue(wait_for(lambda: os.path.exists(instance.config_file) and os.path.exists(self.dev_file), 30),
                            "the first instance wrote no configuration")
            written_at = os.stat(self.dev_file).st_mtime_ns
            second = instance.start()
            try:
                self.assertEqual(second.wait(20), 0)
            finally:
                stop(second)
            time.sleep(1.0)
            self.assertIsNone(first.poll(), "the first instance must keep running")
            self.assertEqual(os.stat(self.dev_file).st_mtime_ns, written_at, "the second instance wrote the configuration")
        finally:
            stop(first)

    def test_writes_both_configuration_files_in_the_exact_format_and_stays_single(self):
        instance = Instance(self.home)
        self.check_single_instance(instance)
        with open(self.dev_file, encoding="utf-8") as f:
            dev = f.read()
        with open(instance.config_file, encoding="utf-8") as f:
            user = f.read()
        self.assertEqual(dev, user)
        stamp = json.loads(dev)["updatedAt"]
        self.assertRegex(stamp, r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
        self.assertEqual(dev, EXPECTED.replace("UPDATED_AT", stamp))

    def test_without_a_session_bus_a_lock_file_keeps_a_single_instance(self):
        instance = Instance(self.home, {"DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent/bus"})
        self.check_single_instance(instance)

    def test_a_rejected_file_is_kept_aside_and_replaced_by_defaults(self):
        broken = '{"selectedAssistantId" : "grokbot", oops'
        with open(self.dev_file, "w", encoding="utf-8") as f:
            f.write(broken)
        instance = Instance(self.home)
        process = instance.start()
        try:
            self.assertTrue(wait_for(lambda: os.path.exists(instance.config_file), 30))
            self.assertTrue(wait_for(lambda: read(self.dev_file).startswith('{\n  "borderAccent" : "cyan"'), 10))
        finally:
            stop(process)
        kept = [n for n in os.listdir(DEV_DIR) if re.match(r"^local-config\.json\.rejected-\d{8}T\d{6}Z$", n)]
        self.assertEqual(len(kept), 1, os.listdir(DEV_DIR))
        with open(os.path.join(DEV_DIR, kept[0]), encoding="utf-8") as f:
            self.assertEqual(f.read(), broken)


if __name__ == "__main__":
    unittest.main(verbosity=2)
