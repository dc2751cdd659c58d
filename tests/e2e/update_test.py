#!/usr/bin/env python3
"""Updates on the bench: the program runs from a bundle made from this build, finds
releases in a feed served over HTTPS on the feed's host name, and installs them
from the tray menu. Damaged, unsigned, foreign or older releases, and downloads
redirected to plain HTTP, leave the installed bundle as it was and the install can
be tried again; a good, signed release is swapped in after the program quits, and
the program comes back from the new bundle at its new version. A feed named with
plain HTTP is never asked."""
import glob
import hashlib
import http.server
import threading
import io
import json
import os
import shutil
import subprocess
import tarfile
import tempfile
import time
import unittest

from bench import PROGRAM, BenchTest, TrayHost, translation, wait_for
from fixture_server import RELEASE_HOST, RELEASES

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.path.dirname(os.path.dirname(os.path.abspath(PROGRAM)))
IDENTIFIER = "app.virirodad.Mascot"


def tree_digest(folder):
    """Every name, kind, mode and content below the folder."""
    digest = hashlib.sha256()
    for root, dirs, files in os.walk(folder):
        dirs.sort()
        for name in sorted(dirs + files):
            path = os.path.join(root, name)
            st = os.lstat(path)
            digest.update(f"{os.path.relpath(path, folder)} {st.st_mode:o}\n".encode())
            if os.path.islink(path):
                digest.update(os.readlink(path).encode())
            elif os.path.isfile(path):
                with open(path, "rb") as f:
                    digest.update(f.read())
    return digest.hexdigest()


def processes_running(executable):
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.readlink(f"/proc/{entry}/exe") == executable:
                    found.append(int(entry))
            except OSError:
                pass
    return found


class Updates(BenchTest):
    def setUp(self):
        super().setUp()
        self.tray = TrayHost(os.path.join(self.home, "tray.json"))
        self.work = tempfile.mkdtemp(prefix="viri-update-")
        self.key = os.path.join(self.work, "release key.pem")
        self.public_key = self.sign_tool("--new-key", self.key).strip()
        self.other_key = os.path.join(self.work, "other.pem")
        self.sign_tool("--new-key", self.other_key)
        deployment = os.path.join(self.work, "deployment.json")
        with open(deployment, "w", encoding="utf-8") as f:
            json.dump({"releaseFeed": f"https://{RELEASE_HOST}", "releasePublicKey": self.public_key}, f)
        apps = os.path.join(self.home, "Applications")
        self.installed = self.make_bundle(apps, "1.0", deployment)
        self.release = self.make_bundle(os.path.join(self.work, "release"), "2.0", deployment)
        self.relaunched = []

    def tearDown(self):
        if getattr(self, "plain", None):
            self.plain.shutdown()
            self.plain.server_close()
        for pid in self.relaunched:
            try:
                os.kill(pid, 15)
            except OSError:
                pass
        super().tearDown()
        self.tray.close()
        shutil.rmtree(self.work, ignore_errors=True)
        RELEASES["feed"], RELEASES["files"], RELEASES["redirects"] = [], {}, {}

    def sign_tool(self, *args):
        return subprocess.run(["bash", os.path.join(SOURCE, "scripts", "sign-release.sh"), *args],
                              check=True, capture_output=True, text=True).stdout

    def make_bundle(self, out, version, deployment):
        return subprocess.run([os.path.join(SOURCE, "scripts", "make-bundle.sh"), BUILD, out, "--version", version,
                               "--deployment", deployment], check=True, capture_output=True, text=True).stdout.strip()

    def archive(self, version, identifier=IDENTIFIER, extra=(), program=None):
        """The release bundle as a .tar.gz, with its manifest saying version and
        identifier, program (bytes) in place of bin/virirodad when given, and extra
        entries (TarInfo, bytes) added at the end."""
        buffer = io.BytesIO()
        with tarfile.open(fileobj=buffer, mode="w:gz", compresslevel=1) as tar:
            for root, dirs, files in os.walk(self.release):
                dirs.sort()
                for name in sorted(dirs + files):
                    path = os.path.join(root, name)
                    arcname = os.path.join("Virirodad.app", os.path.relpath(path, self.release))
                    if name == "manifest.json" and root == self.release:
                        continue
                    if program is not None and arcname == "Virirodad.app/bin/virirodad":
                        continue
                    tar.add(path, arcname=arcname, recursive=False)
            manifest = json.dumps({"identifier": identifier, "version": version}).encode()
            entries = [(tarfile.TarInfo("Virirodad.app/manifest.json"), manifest), *extra]
            if program is not None:
                info = tarfile.TarInfo("Virirodad.app/bin/virirodad")
                info.mode = 0o755
                entries.append((info, program))
            for info, data in entries:
                info.size = len(data or b"")
                tar.addfile(info, io.BytesIO(data) if data else None)
        return buffer.getvalue()

    def publish(self, version, data, key="own", statement=True, signed=None, redirect=None):
        """Serves the archive and, unless key is None, its statement (unless
        statement is False) and signature, both made over signed (the archive by
        default); points the feed at it, through redirects to the scheme named by
        redirect when set. Returns the path of the last file an install fetches."""
        name = f"virirodad-{version}.tar.gz"
        RELEASES["files"] = {name: data}
        if key:
            path = os.path.join(self.work, name)
            with open(path, "wb") as f:
                f.write(signed or data)
            key_file = self.key if key == "own" else self.other_key
            if statement:
                self.sign_tool(key_file, path)
            else:
                # As releases were signed before statements: the archive's bytes alone.
                subprocess.run(f"openssl pkeyutl -sign -rawin -inkey '{key_file}' -in '{path}' | base64 -w0 "
                               f"> '{path}.sig'", shell=True, check=True)
            for suffix in (".release", ".sig") if statement else (".sig",):
                with open(path + suffix, "rb") as f:
                    RELEASES["files"][name + suffix] = f.read()
        folder = "r"
        if redirect:
            folder = "go"
            for suffix in ("", ".release", ".sig"):
                RELEASES["redirects"][name + suffix] = f"{redirect}://{RELEASE_HOST}/r/{name}{suffix}"
        # The query stays at the end of every address built from this one.
        RELEASES["feed"] = [{"version": version, "download_url": f"https://{RELEASE_HOST}/{folder}/{name}?token=bench",
                             "release_notes": "Bench release"}]
        if redirect == "http":
            return f"/go/{name}.release"
        if key != "own":
            # No statement: the older form, which fails on the signature; another
            # key's statement fails at once.
            return f"/r/{name}.sig" if not key else f"/r/{name}.release"
        if not statement:
            return f"/r/{name}.sig"
        # A statement that names another release stops the install before the archive.
        named = json.loads(RELEASES["files"][name + ".release"].split(b"\n")[0])
        offered = named["version"] == version and named["identifier"] == IDENTIFIER
        return f"/r/{name}" if offered else f"/r/{name}.release"

    def serve_plain_http(self):
        """Records every request that reaches port 80 of the release host."""
        self.plain_requests = []
        owner = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                owner.plain_requests.append(self.path)
                self.send_response(404)
                self.send_header("Content-Length", "0")
                self.end_headers()

        self.plain = http.server.ThreadingHTTPServer(("127.0.0.1", 80), Handler)
        threading.Thread(target=self.plain.serve_forever, daemon=True).start()

    def install_item(self, version):
        label = translation("update.menu", version=version)
        return next((e for e in self.tray("show")["menu"] if e.get("label") == label), None)

    def check_from_menu(self, version):
        """Asks for a check from the tray and waits for the install item of version."""
        self.tray("click", translation("update.check"))
        self.assertTrue(wait_for(lambda: self.install_item(version), 20), f"version {version} was not found")

    def test_only_a_good_signed_release_replaces_the_bundle_and_the_program_returns_at_its_version(self):
        program = self.program(executable=os.path.join(self.installed, "bin", "virirodad"))
        self.assertTrue(wait_for(lambda: os.path.exists(self.tray.registration), 20), "no status item")
        before = tree_digest(self.installed)

        def slip(name, data=b"x"):
            return (tarfile.TarInfo(name), data)

        def link(name, target):
            info = tarfile.TarInfo(name)
            info.type, info.linkname = tarfile.SYMTYPE, target
            return (info, None)

        self.serve_plain_http()
        earlier = set(glob.glob("/tmp/qen-update-*"))
        good = self.archive("2.0.9")
        cases = [
            ("unsigned", lambda v: self.publish(v, self.archive(v), key=None)),
            ("signed by another key", lambda v: self.publish(v, self.archive(v), key="other")),
            ("an older signed release offered as newer", lambda v: self.publish(v, self.archive("0.9"))),
            ("an older release signed before statements, offered as newer",
             lambda v: self.publish(v, self.archive("0.9"), statement=False)),
            ("redirected to plain http", lambda v: self.publish(v, self.archive(v), redirect="http")),
            ("a name that climbs out", lambda v: self.publish(v, self.archive(v, extra=[slip("../escaped")]))),
            ("an absolute name", lambda v: self.publish(v, self.archive(v, extra=[slip("/tmp/viri-escaped")]))),
            ("a link that leads out", lambda v: self.publish(
                v, self.archive(v, extra=[link("Virirodad.app/out", "/tmp"), slip("Virirodad.app/out/viri-escaped")]))),
            ("a link that leaves the bundle", lambda v: self.publish(
                v, self.archive(v, extra=[link("Virirodad.app/up", "..")]))),
            ("another program", lambda v: self.publish(v, self.archive(v, identifier="org.other.App"))),
            ("cut short", lambda v: self.publish(v, good[: len(good) // 2], signed=self.archive(v))),
            ("cut short, signed before statements",
             lambda v: self.publish(v, good[: len(good) // 2], statement=False)),
        ]
        for number, (name, publish) in enumerate(cases, start=1):
            with self.subTest(name):
                version = f"2.0.{number}"
                last = publish(version)
                self.check_from_menu(version)
                self.tray("click", translation("update.menu", version=version))
                self.assertTrue(wait_for(lambda: [r for r in self.server.find(RELEASE_HOST, last) if r.path == last], 20),
                                f"no request for {last}")
                item = wait_for(lambda: (lambda i: i if i and i["enabled"] else None)(self.install_item(version)), 20)
                self.assertIsNotNone(item, "the install did not end, or did not fail")
                self.assertTrue(program.running())
                self.assertEqual(tree_digest(self.installed), before)
                self.assertFalse(os.path.exists("/tmp/viri-escaped"))
                self.assertEqual(set(glob.glob("/tmp/qen-update-*")) - earlier, set(),
                                 "a failed install left its work folder")
        self.assertEqual(self.plain_requests, [], "a request went out in clear")

        # The good release comes through redirects, which are followed while they stay https.
        self.publish("3.0", self.archive("3.0"), redirect="https")
        self.check_from_menu("3.0")
        self.tray("click", translation("update.menu", version="3.0"))
        self.assertIsNotNone(wait_for(lambda: program.process.poll() is not None, 30), "the program did not quit")
        executable = os.path.join(self.installed, "bin", "virirodad")
        self.assertTrue(wait_for(lambda: processes_running(executable), 30), "the program did not come back")
        self.relaunched = processes_running(executable)
        with open(os.path.join(self.installed, "manifest.json"), encoding="utf-8") as f:
            self.assertEqual(json.load(f)["version"], "3.0")
        # The old copy goes once the new program has said it runs.
        self.assertTrue(wait_for(lambda: not glob.glob(self.installed + ".*"), 60), "the old copy was left behind")
        # The program that came back is at 3.0: the same release is no longer offered.
        feeds = len(self.server.find(RELEASE_HOST, "/rest/v1/releases"))
        self.assertTrue(wait_for(lambda: self.tray.labels(), 20), "the new program has no status item")
        time.sleep(1)
        self.tray("click", translation("update.check"))
        self.assertTrue(wait_for(lambda: len(self.server.find(RELEASE_HOST, "/rest/v1/releases")) > feeds, 20))
        time.sleep(1)
        self.assertIsNone(self.install_item("3.0"))

    def test_a_new_program_that_does_not_come_up_is_swapped_back_for_the_old_one(self):
        executable = os.path.join(self.installed, "bin", "virirodad")
        program = self.program(executable=executable)
        self.assertTrue(wait_for(lambda: os.path.exists(self.tray.registration), 20), "no status item")
        before = tree_digest(self.installed)
        # The release's program does the folder exchange like the real one, and ends
        # at once when started as the program.
        real = os.path.join(self.release, "bin", "virirodad")
        broken = (f"#!/bin/sh\nif [ \"$1\" = --exchange-folders ]; then exec '{real}' \"$@\"; fi\nexit 1\n").encode()
        self.publish("2.0", self.archive("2.0", program=broken))
        self.check_from_menu("2.0")
        self.tray("click", translation("update.menu", version="2.0"))
        self.assertIsNotNone(wait_for(lambda: program.process.poll() is not None, 30), "the program did not quit")
        self.assertTrue(wait_for(lambda: processes_running(executable), 60), "the old program did not come back")
        self.relaunched = processes_running(executable)
        self.assertEqual(tree_digest(self.installed), before, "the old bundle is not back as it was")
        self.assertTrue(wait_for(lambda: not glob.glob(self.installed + ".*"), 20), "a copy was left behind")
        # The old program offers the release again.
        self.assertTrue(wait_for(lambda: self.tray.labels(), 20), "the old program has no status item")
        self.check_from_menu("2.0")

    def test_a_feed_named_with_plain_http_is_never_asked(self):
        self.serve_plain_http()
        deployment = os.path.join(self.work, "plain.json")
        with open(deployment, "w", encoding="utf-8") as f:
            json.dump({"releaseFeed": f"http://{RELEASE_HOST}", "releasePublicKey": self.public_key}, f)
        plain = self.make_bundle(os.path.join(self.work, "plain"), "1.0", deployment)
        self.publish("2.0", self.archive("2.0"))
        program = self.program(executable=os.path.join(plain, "bin", "virirodad"))
        self.assertTrue(wait_for(lambda: os.path.exists(self.tray.registration), 20), "no status item")
        self.assertTrue(wait_for(lambda: self.tray.labels(), 20), "no menu")
        # Each check, the first automatic one included, would be answered at once.
        for _ in range(3):
            self.tray("click", translation("update.check"))
        time.sleep(2)
        self.assertTrue(program.running())
        self.assertIsNone(self.install_item("2.0"))
        self.assertEqual(self.plain_requests, [], "the feed's key went out in clear")
        self.assertEqual(self.server.find(RELEASE_HOST, "/"), [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
