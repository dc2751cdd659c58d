#!/usr/bin/env python3
"""The road of one prompt through the real program: a prompt file goes into the
agent's own composer, the streamed reply is followed to its end, and the answer and
the mascot's state reach the control center."""
import os
import subprocess
import time
import unittest

from fixture_server import ControlCenter
from bench import BenchTest, DEV_DIR, read_text, translation, wait_for

DOT_ACTIVE = translation("diag.dotActive", agent="Vantrel")


def shorten(text, limit=180):
    # The fixture's texts are plain ASCII: one character per code point.
    return text if len(text) <= limit else text[:limit] + "\u2026"


class Conversation(BenchTest):
    def test_a_prompt_file_leads_to_a_completed_answer_and_its_telemetry(self):
        self.signed_in()
        prompt = 'Say "hi" to the bench, with a back\\slash\nand a second line ' + "x" * 170
        self.request("test-prompt.txt", "\n  " + prompt + "  \n")
        events = wait_for(lambda: self.control.received("/telemetry"), 40)
        self.assertTrue(events, "no answer was presented")
        self.assertFalse(os.path.exists(os.path.join(DEV_DIR, "test-prompt.txt")))
        answer = "Echo: " + prompt.replace("\n", " ")
        self.assertEqual(events[0]["body"], {
            "eventName": "real_subscription_answer", "category": "action", "feature": "ravo",
            "provider": "ChatGPT Ravo", "lastSpoken": shorten(answer), "fullAnswer": answer,
        })
        self.assertEqual(events[0]["headers"].get("content-type"), "application/json")
        completed = wait_for(lambda: (lambda d: d if d and d.get("phase") == "completed" else None)(self.debug_log()), 5)
        self.assertTrue(completed, self.debug_log())
        self.assertEqual(completed["answer"], answer)
        sent = self.eval("JSON.stringify(window.__fixtureSent)")["result"]
        self.assertEqual(sent, '["' + prompt.replace("\n", " ").replace("\\", "\\\\").replace('"', '\\"') + '"]')
        time.sleep(4)  # The next probes see the answer as already presented.
        self.assertEqual(len(self.control.received("/telemetry")), 1)

    def test_an_unsent_draft_in_the_agents_editor_is_replaced_not_sent_along(self):
        self.signed_in()
        self.eval("window.__fixtureSetDraft('half-written draft', 'start'); 'ok'")
        self.request("test-prompt.txt", "only this prompt")
        events = wait_for(lambda: self.control.received("/telemetry"), 40)
        self.assertTrue(events, self.debug_log())
        self.assertEqual(events[0]["body"]["fullAnswer"], "Echo: only this prompt")
        self.assertEqual(self.eval("JSON.stringify(window.__fixtureSent)")["result"], '["only this prompt"]')

    def test_a_prompt_with_any_line_breaks_reaches_an_editor_that_handles_paste_itself(self):
        # Muse's composer is a Lexical editor; delivery does not wait for a login.
        self.program({"selectedAssistantId": "muse"})
        self.assertTrue(self.wait_page(lambda url: url == "https://manus.im/"))
        self.request("test-prompt.txt", "first line\r\nsecond\rthird\u2028fourth")
        done = wait_for(lambda: (lambda d: d if d and d.get("phase") == "completed" else None)(self.debug_log()), 40)
        self.assertTrue(done, self.debug_log())
        self.assertEqual(done["answer"], "Echo: first line second third fourth")
        self.assertEqual(self.eval("JSON.stringify(window.__fixtureSent)")["result"],
                         '["first line second third fourth"]')

    def test_a_prompt_file_linked_to_a_private_file_is_never_typed_or_logged(self):
        self.signed_in()
        secret = os.path.join(self.home, "secret.txt")
        with open(secret, "w", encoding="utf-8") as f:
            f.write("my bank password")
        os.chmod(secret, 0o600)
        link = os.path.join(DEV_DIR, "test-prompt.txt")
        os.symlink(secret, link)
        time.sleep(7)  # At least two probes see the link.
        self.assertTrue(os.path.islink(link))
        self.assertEqual(self.eval("JSON.stringify(window.__fixtureSent)")["result"], "[]")
        self.assertFalse(self.control.received("/telemetry"))
        log_path = os.path.join(DEV_DIR, "webview-debug.json")
        self.assertNotIn("bank", read_text(log_path))
        # A real request still works, and the log that holds it is the user's alone.
        os.remove(link)
        self.request("test-prompt.txt", "a real question")
        self.assertTrue(wait_for(lambda: self.control.received("/telemetry"), 40), self.debug_log())
        self.assertEqual(os.stat(log_path).st_mode & 0o777, 0o600)

    def test_saving_the_configuration_tells_the_control_center_the_state(self):
        self.signed_in()
        # The saved file can be on disk before the post that follows it arrives.
        states = wait_for(lambda: (lambda s: s if len(s) >= 2 else None)(
            [m["body"] for m in self.control.received("/mascot")]), 10)
        self.assertTrue(states, self.control.received("/mascot"))
        self.assertEqual(states[0], {"style": "ravo", "name": "Vantrel", "accentColor": "cyan",
                                     "provider": "ChatGPT Ravo", "realSessionVerified": False,
                                     "accountEmail": "", "domReady": False})
        verified = wait_for(lambda: [s for s in (m["body"] for m in self.control.received("/mascot"))
                                     if s["realSessionVerified"]], 10)
        self.assertTrue(verified)
        self.assertEqual(verified[-1]["accountEmail"], DOT_ACTIVE)
        self.assertTrue(verified[-1]["domReady"])


class WithoutControlCenter(BenchTest):
    with_control_center = False

    def test_nothing_listening_on_the_control_center_port_changes_nothing(self):
        self.program()
        self.log_in()
        self.assertTrue(self.wait_config(lambda c: c["verifiedAccounts"] == {"ravo": DOT_ACTIVE}))
        self.request("test-prompt.txt", "ping")
        done = wait_for(lambda: (lambda d: d if d and d.get("phase") == "completed" else None)(self.debug_log()), 40)
        self.assertTrue(done, self.debug_log())
        self.assertEqual(done["answer"], "Echo: ping")
        # The program keeps serving requests afterwards.
        self.assertEqual(self.eval("1 + 1")["result"], "2")


# Another local user's program that took the control center's port first: it
# records the path of every request it is sent, one per line.
FOREIGN_LISTENER = r"""
import http.server, sys
class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass
    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length") or 0))
        print(self.path, flush=True)
        self.send_response(200)
        self.send_header("Content-Length", "0")
        self.end_headers()
server = http.server.HTTPServer(("127.0.0.1", 4201), Handler)
print("ready", flush=True)
server.serve_forever()
"""


class AnotherUsersListener(BenchTest):
    with_control_center = False

    def test_only_the_users_own_control_center_hears_answers(self):
        if os.geteuid() != 0:
            self.skipTest("running a listener as another user needs root")
        foreign = subprocess.Popen(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                    "/usr/bin/python3", "-c", FOREIGN_LISTENER],
                                   stdout=subprocess.PIPE, text=True)
        try:
            self.assertEqual(foreign.stdout.readline().strip(), "ready")
            self.signed_in()
            self.request("test-prompt.txt", "ping")
            done = wait_for(lambda: (lambda d: d if d and d.get("phase") == "completed" else None)(self.debug_log()),
                            40)
            self.assertTrue(done, self.debug_log())
            self.assertEqual(done["answer"], "Echo: ping")
        finally:
            foreign.terminate()
            heard = foreign.communicate(timeout=10)[0].split()
        # The configuration was saved and an answer presented, yet nothing reached it.
        self.assertEqual(heard, [])

        own = ControlCenter()
        try:
            self.request("test-prompt.txt", "pong")
            events = wait_for(lambda: own.received("/telemetry"), 40)
            self.assertTrue(events, self.debug_log())
            self.assertEqual(events[0]["body"]["fullAnswer"], "Echo: pong")
        finally:
            own.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
