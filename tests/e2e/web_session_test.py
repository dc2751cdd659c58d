#!/usr/bin/env python3
"""The live web session of the real program against the service stand-ins: session
probe, account integrity lock, assistant switch, developer requests, sign-in pop-up."""
import os
import socket
import subprocess
import time
import unittest

from bench import BenchTest, DEFAULT_AGENT_URL, DEV_DIR, read_json, translation, wait_for

DOT_ACTIVE = translation("diag.dotActive", agent="Vantrel")


class WebSession(BenchTest):
    def test_a_signed_in_agent_page_is_verified_and_saved_once(self):
        self.program()
        self.log_in()
        config = self.wait_config(lambda c: c["verifiedAccounts"] == {"ravo": DOT_ACTIVE})
        self.assertTrue(config, self.config())
        log = wait_for(lambda: (lambda d: d if d and d.get("authCookie") != "NONE" else None)(self.debug_log()), 10)
        self.assertEqual(log["authCookie"], "__Secure-next-auth.session-token")
        self.assertTrue(log["dom"]["hasDotComposer"])
        self.assertEqual(log["url"], DEFAULT_AGENT_URL)
        saved_at = config["updatedAt"]
        time.sleep(7.5)  # At least two more probes that find the same account.
        self.assertEqual(self.config()["updatedAt"], saved_at)

    def test_a_page_asking_to_log_in_is_never_verified_even_with_the_auth_cookie(self):
        first = self.program()
        self.log_in()
        self.assertTrue(self.wait_config(lambda c: c["verifiedAccounts"]))
        first.stop()
        login_page = DEFAULT_AGENT_URL + "?force=login"
        self.program({"customURLs": {"ravo": login_page}, "verifiedAccounts": {}})
        log = wait_for(lambda: (lambda d: d if d and d["dom"].get("hasLoginBtn") else None)(self.debug_log()), 20)
        self.assertTrue(log, self.debug_log())
        self.assertEqual(log["authCookie"], "__Secure-next-auth.session-token")
        self.assertEqual(log["url"], login_page)
        time.sleep(7)  # Several probes see the cookie and the "Log in" button.
        self.assertEqual(self.config()["verifiedAccounts"], {})

    def test_navigation_to_another_service_never_leaves_in_any_frame(self):
        asked = len(self.server.find("grok.com"))
        program = self.program()
        self.assertTrue(self.wait_page(lambda url: url == DEFAULT_AGENT_URL))
        self.eval("location.href = 'https://grok.com/'; 'going'")
        self.eval("""
            const frame = document.createElement('iframe');
            frame.src = 'https://grok.com/embed';
            document.body.appendChild(frame);
            const other = document.createElement('iframe');
            other.onload = () => { document.body.dataset.frame = 'loaded'; };
            other.src = 'https://auth.openai.com/';
            document.body.appendChild(other);
            'added'""")
        # A frame of the service's own loads, while nothing ever reached the other service.
        loaded = wait_for(lambda: self.eval("document.body.dataset.frame || ''")["result"] == "loaded", 15, 0.5)
        self.assertTrue(loaded)
        time.sleep(1)
        self.assertEqual(self.page_url(), DEFAULT_AGENT_URL)
        self.assertEqual(len(self.server.find("grok.com")), asked)
        self.assertNotIn("grok.com", program.cookie_hosts())

    def test_addresses_a_strict_reader_refuses_are_still_judged_and_cancelled(self):
        asked = len(self.server.find("grok.com")) + len(self.server.find("www.meta.ai"))
        self.program()
        self.assertTrue(self.wait_page(lambda url: url == DEFAULT_AGENT_URL))
        for address in ("https://grok.com/%", "https://grok.com/?a=|b", "https://www.meta.ai/?q={x}"):
            self.eval(f"location.href = '{address}'; 'going'")
            time.sleep(1)
            self.assertEqual(self.page_url(), DEFAULT_AGENT_URL, address)
        self.assertEqual(len(self.server.find("grok.com")) + len(self.server.find("www.meta.ai")), asked)

    def test_a_refused_navigation_leaves_the_session_answering_prompts(self):
        asked = len(self.server.find("grok.com")) + len(self.server.find("grok.com."))
        self.signed_in()
        # Written as no strict reader would take it: upper case, a trailing dot, a raw "^".
        self.eval("location.href = 'https://GROK.COM./x^y'; 'going'")
        time.sleep(2)
        self.assertEqual(self.page_url(), DEFAULT_AGENT_URL)
        self.assertEqual(len(self.server.find("grok.com")) + len(self.server.find("grok.com.")), asked)
        self.request("test-prompt.txt", "still there?")
        done = wait_for(lambda: (lambda d: d if d and d.get("phase") == "completed" else None)(self.debug_log()), 40)
        self.assertTrue(done, self.debug_log())
        self.assertEqual(done["answer"], "Echo: still there?")

    def test_a_download_attempt_leaves_no_file(self):
        self.program()
        self.assertTrue(self.wait_page(lambda url: url == DEFAULT_AGENT_URL))
        # A link with a download name, a page's own data, and a navigation to a file.
        self.eval("""
            const a = document.createElement('a');
            a.href = '/invoice.desktop'; a.download = 'invoice.desktop';
            document.body.appendChild(a); a.click();
            const b = document.createElement('a');
            b.href = 'data:application/x-desktop,%5BDesktop%20Entry%5D'; b.download = 'invoice2.desktop';
            document.body.appendChild(b); b.click();
            'clicked'""")
        # A link's download is cancelled before it asks for anything; a navigation to a
        # file the engine cannot show asks, and its answer becomes a download.
        self.eval("location.href = '/invoice.desktop'; 'going'")
        self.assertTrue(wait_for(lambda: self.server.find("chatgpt.com", "/invoice.desktop"), 10))
        time.sleep(3)
        saved = [os.path.join(root, name) for root, _, names in os.walk(self.home) for name in names
                 if "invoice" in name]
        saved += [name for name in os.listdir(os.getcwd()) if "invoice" in name]
        self.assertEqual(saved, [])
        self.assertEqual(self.page_url(), DEFAULT_AGENT_URL)

    def test_a_pages_pop_up_shows_its_host(self):
        self.program()
        self.assertTrue(self.wait_page(lambda url: url == DEFAULT_AGENT_URL))
        self.eval("window.open('https://auth.openai.com/', 'signin'); 'opened'")
        title = translation("login.windowTitle", service="ChatGPT Ravo")
        found = wait_for(lambda: subprocess.run(["xdotool", "search", "--name", "^auth.openai.com \u2014 " + title],
                                                capture_output=True, text=True).stdout.strip(), 15)
        self.assertTrue(found, "no window names the pop-up's host")

    def test_an_inherited_inspector_address_opens_no_inspector(self):
        ports = (9222, 9223)
        self.program(env={"WEBKIT_INSPECTOR_HTTP_SERVER": f"127.0.0.1:{ports[0]}",
                          "WEBKIT_INSPECTOR_SERVER": f"127.0.0.1:{ports[1]}"})
        self.assertTrue(self.wait_page(lambda url: url == DEFAULT_AGENT_URL))
        for port in ports:
            with socket.socket() as s:
                self.assertNotEqual(s.connect_ex(("127.0.0.1", port)), 0, port)

    def test_a_start_page_that_draws_after_loading_still_leads_to_the_agent(self):
        first = self.program()
        self.log_in()
        first.stop()
        # The signed-in start page is an application that draws its buttons only after
        # the load has finished; a later probe finds the agent's button and opens it.
        self.program({"customURLs": {"ravo": "https://chatgpt.com/"}, "verifiedAccounts": {}})
        self.assertTrue(self.wait_page(lambda url: url == DEFAULT_AGENT_URL, 30))
        self.assertTrue(self.wait_config(lambda c: c["verifiedAccounts"] == {"ravo": DOT_ACTIVE}))

    def test_only_the_locked_dot_agent_may_be_opened(self):
        self.program()
        self.assertTrue(self.wait_page(lambda url: url == DEFAULT_AGENT_URL))
        self.eval("location.href = '/ravo/someone-else~1'; 'going'")
        time.sleep(3)
        self.assertEqual(self.page_url(), DEFAULT_AGENT_URL)
        self.eval("location.href = location.pathname + '?model=other'; 'going'")
        self.assertTrue(self.wait_page(lambda url: url == DEFAULT_AGENT_URL + "?model=other"))

    def test_a_foreign_services_cookie_from_an_earlier_run_is_gone_after_start(self):
        first = self.program({"selectedAssistantId": "grokbot"})
        self.assertTrue(wait_for(lambda: "grok.com" in first.cookie_hosts(), 30), first.cookie_hosts())
        first.stop()
        # The agent page is asked for after the lock's start-up run; earlier cases of
        # this class asked for it too.
        before = len(self.server.find("chatgpt.com", "/ravo/"))
        second = self.program({"selectedAssistantId": "ravo"})
        self.assertTrue(wait_for(lambda: len(self.server.find("chatgpt.com", "/ravo/")) > before, 30))
        self.assertNotIn("grok.com", second.cookie_hosts())

    def test_account_select_switches_the_assistant_and_reloads_under_the_lock(self):
        program = self.program()
        self.assertTrue(wait_for(lambda: "chatgpt.com" in program.cookie_hosts(), 30))
        self.request("account-select.json", {"assistantId": "grokbot"})
        config = self.wait_config(lambda c: c["selectedAssistantId"] == "grokbot")
        self.assertTrue(config)
        self.assertEqual(config["dotAgentName"], "GrokBot (Agente Único)")
        self.assertFalse(os.path.exists(os.path.join(DEV_DIR, "account-select.json")))
        self.assertTrue(self.wait_page(lambda url: url == "https://grok.com/"))
        self.assertTrue(wait_for(lambda: "chatgpt.com" not in program.cookie_hosts(), 10), program.cookie_hosts())
        # Grok's companion pages stay closed to GrokBot.
        self.eval("location.href = '/virirodad/chat'; 'going'")
        time.sleep(3)
        self.assertEqual(self.page_url(), "https://grok.com/")

    def test_eval_debug_writes_its_result_and_error(self):
        self.program()
        self.assertTrue(self.wait_page(lambda url: url.startswith("https://chatgpt.com/")))
        self.assertEqual(self.eval("document.title")["result"], "ChatGPT")
        failed = self.eval("throw new Error('broken on purpose')")
        self.assertEqual(failed["result"], "")
        self.assertIn("broken on purpose", failed["error"])

    def test_a_sign_in_pop_up_opens_its_own_window_sharing_the_session(self):
        self.program()
        self.assertTrue(self.wait_page(lambda url: url == DEFAULT_AGENT_URL))
        self.eval("document.getElementById('popup-login').click(); 'clicked'")
        title = translation("login.windowTitle", service="ChatGPT Ravo")
        found = wait_for(lambda: title in subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True,
                                                         text=True).stdout, 15)
        self.assertTrue(found, f"no window titled {title!r}")
        popup_requests = self.server.find("chatgpt.com", "/auth/popup")
        self.assertTrue(popup_requests)
        self.assertIn("oai-did", popup_requests[0].cookies, "the pop-up does not share the hidden view's cookies")
        self.assertTrue(wait_for(lambda: "popup_seen=1" in self.eval("document.cookie")["result"], 10))


if __name__ == "__main__":
    unittest.main(verbosity=2)
