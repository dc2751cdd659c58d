#!/usr/bin/env python3
"""The page process of the real program: it runs in the engine's sandbox, its death in
the middle of an answer never lets the reloaded page's older message pass for the
answer, and a page whose script never yields is ended, reloaded and answers again."""
import os
import signal
import time
import unittest

from bench import DEV_DIR, BenchTest, wait_for

OLD_MESSAGE = "Hello! Vantrel here."  # The agent page's last message when it loads.


def comm(pid):
    try:
        with open(f"/proc/{pid}/comm", encoding="utf-8") as f:
            return f.read().strip()
    except OSError:
        return ""


def children(pid):
    out = []
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/children", encoding="utf-8") as f:
                out += [int(c) for c in f.read().split()]
    except OSError:
        pass
    return out


def descendants(pid):
    """(pid, parent) pairs of every process below pid; the tree is finite, and each
    process is visited once."""
    found, queue, seen = [], [pid], {pid}
    while queue:
        parent = queue.pop()
        for child in children(parent):
            if child not in seen:
                seen.add(child)
                found.append((child, parent))
                queue.append(child)
    return found


def page_processes(program):
    # The kernel keeps 15 characters of a process name.
    return [pid for pid, _ in descendants(program.process.pid) if comm(pid).startswith("WebKitWebProces")]


def namespace(pid, kind):
    try:
        return os.readlink(f"/proc/{pid}/ns/{kind}")
    except OSError:
        return None


class PageProcess(BenchTest):
    def phase(self, name, seconds):
        return wait_for(lambda: (lambda d: d if d and d.get("phase") == name else None)(self.debug_log()), seconds)

    def answered(self, prompt, seconds=40):
        self.request("test-prompt.txt", prompt)
        return wait_for(lambda: [e for e in self.control.received("/telemetry")
                                 if e["body"]["fullAnswer"] == "Echo: " + prompt], seconds)

    def test_the_page_process_runs_inside_the_engines_sandbox(self):
        program = self.signed_in()
        pages = wait_for(lambda: page_processes(program), 10)
        self.assertTrue(pages, "no page process below the program")
        tree = dict(descendants(program.process.pid))
        for pid in pages:
            ancestors, up = [], tree.get(pid)
            while up and up != program.process.pid:
                ancestors.append(comm(up))
                up = tree.get(up)
            self.assertIn("bwrap", ancestors, f"page process {pid} is not under bwrap: {ancestors}")
            for kind in ("mnt", "pid", "net"):
                self.assertNotEqual(namespace(pid, kind), namespace(program.process.pid, kind), kind)
        self.assertTrue([pid for pid, _ in descendants(program.process.pid) if comm(pid) == "xdg-dbus-proxy"])
        # The sandboxed page still does its work.
        self.assertTrue(self.answered("sandboxed"), self.debug_log())

    def kill_during_answer(self, delay):
        program = self.signed_in()
        # The reply stays "streaming" long after its text is written.
        self.eval("window.__fixtureCompleteDelay = 60000; 'slow'")
        before = set(page_processes(program))
        self.assertTrue(before)
        self.request("test-prompt.txt", "are you there")
        sent = self.phase("inject", 20)
        self.assertTrue(sent and sent["status"] == "SENT", sent)
        time.sleep(delay)
        for pid in before:
            os.kill(pid, signal.SIGKILL)
        ended = self.phase("poll-ended", 10)
        self.assertTrue(ended, self.debug_log())
        self.assertEqual(ended["reason"], "web-process-terminated")
        # The page comes back with only its older message; probes and reads see it.
        self.assertTrue(self.wait_page(lambda url: url.startswith("https://chatgpt.com/ravo/")))
        self.assertEqual(self.eval("JSON.stringify(window.__fixtureSent)")["result"], "[]")
        time.sleep(7)
        self.assertEqual([e["body"]["fullAnswer"] for e in self.control.received("/telemetry")], [])
        self.assertTrue(set(page_processes(program)).isdisjoint(before))
        # The next prompt is answered on the reloaded page.
        self.assertTrue(self.answered("once more"), self.debug_log())

    def test_a_page_process_killed_just_after_the_send_asks_to_retry(self):
        self.kill_during_answer(0.2)  # The reply has not started yet.

    def test_a_page_process_killed_while_the_reply_streams_asks_to_retry(self):
        self.kill_during_answer(1.5)

    def test_a_page_that_never_yields_is_ended_and_a_later_prompt_is_answered(self):
        program = self.signed_in()
        before = set(page_processes(program))
        self.eval("location.href = '/hang'; 'going'")
        self.assertTrue(wait_for(lambda: self.server.find("chatgpt.com", "/hang"), 10))
        hung_at = self.server.find("chatgpt.com", "/hang")[0].time + 1  # The page loops 1 s after it loads.
        agent_loads = len(self.server.find("chatgpt.com", "/ravo/"))
        # Ended after 10 s without an answer (plus the few seconds the engine takes to
        # notice), the page that died is loaded once more; it hangs again, and after its
        # second death within 30 s the agent's own page is loaded instead.
        again = wait_for(lambda: self.server.find("chatgpt.com", "/hang")[1:], 40)
        self.assertTrue(again, self.debug_log())
        self.assertTrue(set(page_processes(program)).isdisjoint(before))
        first_death = again[0].time - 1 - hung_at  # The crash reload waits 1 s.
        self.assertGreaterEqual(first_death, 10)
        back = wait_for(lambda: self.server.find("chatgpt.com", "/ravo/")[agent_loads:], 60)
        self.assertTrue(back, self.debug_log())
        self.assertEqual(len(self.server.find("chatgpt.com", "/hang")), 2)
        print(f"\nhung page ended {first_death:.1f} s after its loop began; "
              f"agent page loaded {back[0].time - hung_at:.1f} s after it")
        self.assertTrue(self.wait_page(lambda url: url.startswith("https://chatgpt.com/ravo/"), 30))
        self.assertTrue(self.answered("after the hang"), self.debug_log())

    def back_after(self, program, dying, agent_loads):
        """Seconds from the end of the last of the dying page processes to the next load
        of the agent page."""
        gone = wait_for(lambda: not (set(page_processes(program)) & dying), 60, interval=0.05)
        self.assertTrue(gone, "the faulty page process was never ended")
        ended = time.monotonic()
        back = wait_for(lambda: self.server.find("chatgpt.com", "/ravo/")[agent_loads:], 30, interval=0.05)
        self.assertTrue(back, self.debug_log())
        return back[0].time - ended

    def test_a_page_process_killed_while_idle_is_back_within_five_seconds(self):
        program = self.signed_in()
        before = set(page_processes(program))
        agent_loads = len(self.server.find("chatgpt.com", "/ravo/"))
        for pid in before:
            os.kill(pid, signal.SIGKILL)
        seconds = self.back_after(program, before, agent_loads)
        print(f"\npage process killed while idle: the agent page loaded again {seconds:.1f} s later")
        self.assertLessEqual(seconds, 5)
        self.assertTrue(self.answered("after the kill"), self.debug_log())

    def test_a_page_that_floods_its_memory_is_ended_and_the_session_comes_back(self):
        program = self.signed_in()
        agent_loads = len(self.server.find("chatgpt.com", "/ravo/"))
        self.eval("location.href = '/flood'; 'going'")
        self.assertTrue(wait_for(lambda: self.server.find("chatgpt.com", "/flood"), 10))
        # Ended at its memory limit and loaded once more, it floods again; after its
        # second death within 30 s the agent's own page is loaded instead.
        self.assertTrue(wait_for(lambda: self.server.find("chatgpt.com", "/flood")[1:], 40), self.debug_log())
        time.sleep(0.5)
        flooding = set(page_processes(program))
        seconds = self.back_after(program, flooding, agent_loads)
        self.assertEqual(len(self.server.find("chatgpt.com", "/flood")), 2)
        print(f"\nflooding page ended; the agent page loaded {seconds:.1f} s after its process ended")
        self.assertLessEqual(seconds, 5)
        self.assertTrue(self.wait_page(lambda url: url.startswith("https://chatgpt.com/ravo/"), 30))
        self.assertTrue(self.answered("after the flood"), self.debug_log())


if __name__ == "__main__":
    unittest.main(verbosity=2)
