"""The bench seen from a test: fixture services, the control center, the program
itself, and its development directory. Import inside a script run by run-bench.sh."""
import json
import os
import shutil
import signal
import sqlite3
import subprocess
import tempfile
import time
import unittest

from fixture_server import ControlCenter, FixtureServer

PROGRAM = os.environ["VIRI_PROGRAM"]
DEV_DIR = os.environ["VIRI_DEV_DIR"]
I18N_DIR = os.path.join(os.path.dirname(__file__), "..", "..", "..", "resources", "i18n")
DEFAULT_AGENT_URL = ("https://chatgpt.com/ravo/3f6c2a1e-8b4d-4e5f-9a7c-1d2e3f4a5b6c"
                     "~9e1f4c7a2b8d0e3f5a6c1b9d7e2f4a08")


def wait_for(predicate, seconds, interval=0.1):
    """Polls until predicate() is truthy or the time is up; returns its last value."""
    end = time.monotonic() + seconds
    value = predicate()
    while not value and time.monotonic() < end:
        time.sleep(interval)
        value = predicate()
    return value


def process_tree(root):
    """The process and all its descendants now alive."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat", encoding="ascii") as f:
                    parents.setdefault(int(f.read().rsplit(")", 1)[1].split()[1]), []).append(int(entry))
            except OSError:
                pass
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo.extend(parents.get(pid, []))
    return found


def read_text(path):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except (OSError, UnicodeDecodeError):
        return None


def read_json(path):
    text = read_text(path)
    try:
        return json.loads(text) if text else None
    except ValueError:
        return None


def translation(key, code="en", **values):
    with open(os.path.join(I18N_DIR, code + ".json"), encoding="utf-8") as f:
        text = json.load(f)[key]
    for name, value in values.items():
        text = text.replace("{" + name + "}", value)
    return text


class Program:
    """One run of the real program with its own home."""

    def __init__(self, home, env=None, executable=None):
        self.home = home
        self.executable = executable or PROGRAM
        self.env = dict(os.environ)
        self.env.update({
            "HOME": home,
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "XDG_RUNTIME_DIR": os.path.join(home, "runtime"),
            "NO_AT_BRIDGE": "1",
            "LANGUAGE": "en", "LANG": "C.UTF-8",
        })
        for name, value in (env or {}).items():  # None removes a variable.
            if value is None:
                self.env.pop(name, None)
            else:
                self.env[name] = value
        os.makedirs(self.env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
        self.process = None
        self.log = os.path.join(home, "program.log")

    @property
    def user_config(self):
        return os.path.join(self.env["XDG_CONFIG_HOME"], "QENVirirodad", "config.json")

    @property
    def cookie_db(self):
        return os.path.join(self.env["XDG_DATA_HOME"], "QENVirirodad", "web", "cookies.sqlite")

    def start(self):
        # The sound server also listens in this run's own runtime folder, where the
        # program, its speech service and its sandboxed web processes look for it.
        socket = os.path.join(self.env["XDG_RUNTIME_DIR"], "pulse", "native")
        if not os.path.exists(socket):
            os.makedirs(os.path.dirname(socket), exist_ok=True)
            subprocess.run(["pactl", "load-module", "module-native-protocol-unix", f"socket={socket}",
                            "auth-anonymous=1"], check=True, capture_output=True, timeout=10)
        self.env.pop("PULSE_SERVER", None)
        with open(self.log, "ab") as log:
            self.process = subprocess.Popen([self.executable], env=self.env, stdout=log, stderr=subprocess.STDOUT)
        return self.process

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(10)

    def running(self):
        return self.process is not None and self.process.poll() is None

    def cookie_hosts(self):
        """The hosts of the cookies the program's web engine has stored."""
        if not os.path.exists(self.cookie_db):
            return set()
        try:
            db = sqlite3.connect(f"file:{self.cookie_db}?mode=ro", uri=True, timeout=2)
            try:
                return {row[0].lstrip(".") for row in db.execute("SELECT host FROM moz_cookies")}
            finally:
                db.close()
        except sqlite3.Error:
            return set()


class BenchTest(unittest.TestCase):
    """A test case with the fixture services running and a clean development directory."""

    server = None
    control = None
    with_control_center = True  # Whether anything listens on 127.0.0.1:4201.
    with_window_manager = False  # Whether a window manager (openbox) runs on the display.
    window_manager = None

    @classmethod
    def setUpClass(cls):
        cls.server = FixtureServer(os.environ["VIRI_BENCH_CERT"], os.environ["VIRI_BENCH_KEY"])
        cls.control = ControlCenter() if cls.with_control_center else None
        if cls.with_window_manager:
            cls.window_manager = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(1)

    @classmethod
    def tearDownClass(cls):
        cls.server.close()
        if cls.control:
            cls.control.close()
        if cls.window_manager:
            cls.window_manager.terminate()
            cls.window_manager.wait(10)

    def setUp(self):
        for name in os.listdir(DEV_DIR):
            path = os.path.join(DEV_DIR, name)
            shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)
        self.home = tempfile.mkdtemp(prefix="viri-bench-home-")
        if self.control:
            with self.control.lock:
                self.control.messages.clear()
        self.programs = []

    def tearDown(self):
        for program in self.programs:
            program.stop()
            if self._outcome_failed():
                print(f"--- program output ({program.log}) ---")
                print(read_text(program.log) or "")
        shutil.rmtree(self.home, ignore_errors=True)

    def _outcome_failed(self):
        outcome = getattr(self, "_outcome", None)
        result = getattr(outcome, "result", None)
        return bool(result and (result.failures or result.errors))

    # The program -----------------------------------------------------------------

    def program(self, config=None, env=None, executable=None):
        """Starts the program; config (a dict) is written as its configuration first,
        env (a dict) is added to its environment (None removes a variable);
        executable replaces the program
        under test (a bundle's copy of it, say)."""
        if config is not None:
            self.write_config(config)
        program = Program(self.home, env, executable)
        self.programs.append(program)
        program.start()
        return program

    def write_config(self, changes):
        record = {
            "borderAccent": "cyan", "dotAgentName": "Vantrel", "mascotScale": 1,
            "qenMascotDefaultApplied": True, "selectedAssistantId": "ravo", "selectedDotColor": "Cyan",
            "selectedDotMascot": "orb", "updatedAt": "2026-01-01T00:00:00Z", "verifiedAccounts": {},
            "voiceReadbackEnabled": True,
            "customURLs": {"ravo": DEFAULT_AGENT_URL, "grokbot": "https://grok.com/", "muse": "https://manus.im/"},
        }
        record.update(changes)
        with open(os.path.join(DEV_DIR, "local-config.json"), "w", encoding="utf-8") as f:
            json.dump(record, f)

    def config(self):
        return read_json(os.path.join(DEV_DIR, "local-config.json"))

    def debug_log(self):
        return read_json(os.path.join(DEV_DIR, "webview-debug.json"))

    def wait_config(self, predicate, seconds=20):
        return wait_for(lambda: (lambda c: c if c and predicate(c) else None)(self.config()), seconds)

    # Developer request files -------------------------------------------------------

    def request(self, name, content):
        path = os.path.join(DEV_DIR, name)
        with open(path + ".tmp", "w", encoding="utf-8") as f:
            f.write(content if isinstance(content, str) else json.dumps(content))
        os.replace(path + ".tmp", path)
        return path

    def eval(self, script, seconds=15):
        """Runs a script in the program's web view through eval-debug.js."""
        out = os.path.join(DEV_DIR, "eval-output.json")
        if os.path.exists(out):
            os.remove(out)
        self.request("eval-debug.js", script)
        result = wait_for(lambda: read_json(out), seconds)
        self.assertIsNotNone(result, f"no answer to {script!r}")
        return result

    def page_url(self):
        return self.eval("location.href")["result"]

    def wait_page(self, predicate, seconds=20):
        return wait_for(lambda: predicate(self.page_url()), seconds, interval=0.5)

    def signed_in(self, **start):
        """Starts the program (with self.program's arguments) and signs in to the Dot
        agent; returns once it is verified."""
        program = self.program(**start)
        self.log_in()
        identity = translation("diag.dotActive", agent="Vantrel")
        self.assertTrue(self.wait_config(lambda c: c["verifiedAccounts"] == {"ravo": identity}))
        return program

    def log_in(self):
        """Signs in to the ChatGPT stand-in the way a user would, in the hidden view."""
        self.assertTrue(self.wait_page(lambda url: url.startswith("https://chatgpt.com/")), "no ChatGPT page")
        self.eval("location.href = '/auth/login?next=' + encodeURIComponent(location.pathname); 'going'")
        self.assertTrue(self.wait_page(lambda url: "/auth/login" in url))
        self.eval("document.querySelector('#login-form').submit(); 'sent'")
        self.assertTrue(self.wait_page(lambda url: "/ravo/" in url and "/auth/" not in url))


# The tray --------------------------------------------------------------------------

FAKE_TRAY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fake_tray.py")


class TrayHost:
    """A StatusNotifier watcher on the session bus that writes where the item
    registered; its menu can be shown and clicked through the item's own export."""

    def __init__(self, registration):
        self.registration = registration
        self.process = subprocess.Popen(["/usr/bin/python3", FAKE_TRAY, "host", registration])
        time.sleep(0.5)

    def close(self):
        self.process.terminate()
        self.process.wait(10)

    def __call__(self, *args):
        item = read_json(self.registration)
        out = subprocess.run(["/usr/bin/python3", FAKE_TRAY, args[0], item["service"], item["path"], *args[1:]],
                             check=True, capture_output=True, text=True).stdout
        return json.loads(out)

    def labels(self):
        """The menu's labels; no value while no item answers (a program starting)."""
        try:
            return [e.get("label") for e in self("show")["menu"]]
        except (subprocess.CalledProcessError, OSError, ValueError, KeyError, TypeError):
            return None


# Sound ---------------------------------------------------------------------------
# The bench runs under tests/with-sound.sh: a null sink "viri_sink" is the default
# output, and its monitor is the default input.

SINK = "viri_sink"


class MonitorRecording:
    """Records what reaches the sink, 16 kHz mono 16-bit, until stop()."""

    def __init__(self):
        # Into a file: a pipe nobody reads would stall the recording once full.
        self.file = tempfile.TemporaryFile()
        self.process = subprocess.Popen(
            ["parec", "-d", SINK + ".monitor", "--raw", "--format=s16le", "--rate=16000", "--channels=1"],
            stdout=self.file, stderr=subprocess.DEVNULL)

    def stop(self):
        self.process.terminate()
        self.process.wait(10)
        self.file.seek(0)
        data = self.file.read()
        self.file.close()
        return array_of_samples(data)


def array_of_samples(data):
    import array
    samples = array.array("h")
    samples.frombytes(data[: len(data) // 2 * 2])
    return samples


def loud_seconds(samples, threshold=500, rate=16000):
    """How many seconds of the recording carry sound above the threshold, in 20 ms steps."""
    step = rate // 50
    loud = 0
    for at in range(0, len(samples) - step + 1, step):
        if max(abs(s) for s in samples[at:at + step]) >= threshold:
            loud += 1
    return loud / 50


def spoken_wav(text, path, voice="rms"):
    """A sentence spoken by flite's natural-sounding voice, as a WAV file."""
    subprocess.run(["flite", "-voice", voice, "-t", text, "-o", path], check=True)
    return path


def play_into_sink(path):
    """Plays a sound file into the sink (what a capture of the default source hears); waits for its end."""
    subprocess.run(["paplay", "-d", SINK, path], check=True, timeout=60)


def word_errors(reference, hypothesis):
    """Substituted, missing and extra words, ignoring case and punctuation."""
    def words(text):
        return ["".join(c for c in w.lower() if c.isalnum() or c == "'") for w in text.split()]
    ref = [w for w in words(reference) if w]
    hyp = [w for w in words(hypothesis) if w]
    row = list(range(len(hyp) + 1))
    for i in range(1, len(ref) + 1):
        diagonal, row[0] = row[0], i
        for j in range(1, len(hyp) + 1):
            up = row[j]
            row[j] = min(row[j] + 1, row[j - 1] + 1, diagonal + (ref[i - 1] != hyp[j - 1]))
            diagonal = up
    return row[len(hyp)]
