/*
 * Tests the WebKitGTK engine end to end, through a fixture that owns a page server on loopback, a
 * recording delegate and a harness holding one view in a hidden host. Each test puts pages on the
 * server and loads one. It then drives the page with script evaluations while pumping the main
 * loop through runUntil or spin, and checks what the delegate recorded or what the view reports. A
 * raw-socket SlowServer covers load time-outs, and a /proc walk measures page process memory.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/json_util.h"
#include "platform/webkit_web_engine.h"
#include "webkit_test_support.h"
#include "websession/integrity_rules.h"

namespace viri {
namespace {

using test::PageServer;
using test::runUntil;
using test::spin;

// Records each delegate callback in a public vector or counter, which tests poll through runUntil
// and clear between cases. The answers it gives are steered by grantPermissions and refuseAll.
class RecordingDelegate final : public test::CountingDelegate {
 public:
  bool decidePolicy(WebView&, const NavigationRequest& request) override {
    navigations.push_back(request);
    // The request is recorded before the decision either way. Once refuseAll is set everything is
    // refused; otherwise only URLs containing /blocked are, so a link to /blocked is cancelled
    // while / loads.
    return !refuseAll && request.url.find("/blocked") == std::string::npos;
  }
  WebView* createWebView(WebView& view, const NavigationRequest& request) override {
    popupRequests.push_back(request.url);
    // The pop-up is created as a related view of the opener, which the pop-up test relies on to
    // share the session cookie. It is kept in popup because the engine only gets the raw pointer
    // returned here.
    popup = view.createRelatedView();
    popup->setDelegate(popupDelegate);
    return popup.get();
  }
  void webViewDidClose(WebView&) override { ++closed; }
  bool decidePermission(WebView&, const PermissionRequest& request) override {
    permissions.push_back(request);
    return grantPermissions;
  }
  void webProcessTerminated(WebView&) override { ++terminated; }
  void didCommitMainFrame(WebView&) override { ++commits; }
  void webProcessResponsivenessChanged(WebView&, bool responsive) override { responsiveness.push_back(responsive); }
  void microphoneCaptureChanged(WebView&, bool capturing) override { captures.push_back(capturing); }

  std::vector<NavigationRequest> navigations;
  std::vector<std::string> popupRequests;
  std::vector<PermissionRequest> permissions;
  std::shared_ptr<WebView> popup;
  // Handed to the pop-up view when it is created, so the pop-up test sets it before calling
  // window.open.
  std::shared_ptr<WebViewDelegate> popupDelegate;
  bool grantPermissions = false;
  bool refuseAll = false;
  int closed = 0;
  int terminated = 0;
  int commits = 0;
  // One entry per change, in order, so a test can compare the whole history against {true} or
  // {true, false}.
  std::vector<bool> responsiveness;
  std::vector<bool> captures;
};

// Member order matters: server and delegate are built before the harness, which takes the
// delegate. view is a reference into the harness, so it is valid only while the harness lives.
class WebEngine : public ::testing::Test {
 protected:
  // A fatal assertion inside a helper returns only from the helper, so a test goes on after a
  // failed load, with the URL in the message.
  void load(const std::string& url) { ASSERT_TRUE(harness.load(url)) << url; }
  // Runs in the page's own world, so scripts see globals that fixture pages set, such as
  // window.__mic.
  ScriptResult eval(const std::string& script) { return harness.run(script); }

  PageServer server;
  std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
  // The 3 s script time-out, much shorter than the harness's 20 s wait, is what the hung-page
  // tests time against; mocked capture devices let microphone requests succeed without hardware.
  test::WebKitHarness harness{delegate, 3.0, /*mockCaptureDevices=*/true};
  std::shared_ptr<WebView>& view = harness.view;
};

TEST_F(WebEngine, ScriptResultsComeBackAsTextAndErrorsAreReadable) {
  server.pages["/"] = {"<title>Page</title><p id=x>hi</p>"};
  load(server.url("/"));
  EXPECT_EQ(eval("document.title").value, "Page");
  EXPECT_EQ(eval("JSON.stringify({a: [1, 'x']})").value, R"({"a":[1,"x"]})");
  EXPECT_EQ(eval("6 * 7").value, "42");
  EXPECT_EQ(eval("({b: true})").value, R"({"b":true})");
  auto undef = eval("undefined");
  // undefined gives no value and an empty error, which is how a script without a result is told
  // apart from a failed one.
  EXPECT_FALSE(undef.value);
  EXPECT_TRUE(undef.error.empty());
  auto thrown = eval("(function () { throw new TypeError('broken thing'); })()");
  EXPECT_FALSE(thrown.value);
  EXPECT_NE(thrown.error.find("broken thing"), std::string::npos) << thrown.error;
  auto syntax = eval("(function ( {");
  EXPECT_FALSE(syntax.value);
  EXPECT_FALSE(syntax.error.empty());
}

TEST_F(WebEngine, ArgumentsReachThePageUnchangedWhateverTheyHold) {
  server.pages["/"] = {"<p>x</p>"};
  load(server.url("/"));
  // Quotes, backslashes, line breaks, the two Unicode line separators, a closing script tag and
  // non-ASCII text are what most easily break text spliced into script source. Passed as an
  // argument, it must come back byte for byte.
  const std::string tricky = "quote \" back \\ cr\r lf\n ls\u2028 ps\u2029 </script> 🙂 é";
  std::optional<ScriptResult> out;
  // The 30 ms await makes the result come back through a resolved promise, not a plain synchronous
  // return.
  view->callAsyncJavaScript("await new Promise(r => setTimeout(r, 30)); return text;", {{"text", tricky}},
                            [&](ScriptResult r) { out = std::move(r); });
  ASSERT_TRUE(runUntil([&] { return out.has_value(); }));
  EXPECT_EQ(out->value, tricky);
}

TEST_F(WebEngine, AHungPageFailsTheEvaluationInsteadOfNeverAnswering) {
  server.pages["/"] = {"<p>x</p>"};
  load(server.url("/"));
  // Busy-loops for 60 s, far past the fixture's 3 s time-out, so the view must answer with a
  // time-out error well before the harness's own 20 s wait ends.
  auto r = eval("(function () { const end = Date.now() + 60000; while (Date.now() < end) {} return 'late'; })()");
  EXPECT_FALSE(r.value);
  EXPECT_NE(r.error.find("timed out"), std::string::npos) << r.error;
}

// Every evaluation a hung page leaves unanswered ends at its time-out and leaves the
// view's pending list then, not only when an answer comes: a page that hangs for
// good would otherwise grow the list with every evaluation. The answers the page
// gives once it wakes up find nobody waiting and are dropped.
TEST_F(WebEngine, EvaluationsOnAHungPageEndAtTheTimeOutAndItsLateAnswersAreDropped) {
  server.pages["/"] = {"<p>x</p>"};
  load(server.url("/"));
  // pendingScriptCount is read through the concrete WebKitView type.
  auto& webkitView = dynamic_cast<WebKitView&>(*view);
  // Busy for 5 s, longer than the 3 s script time-out, then answering again.
  eval("setTimeout(function () { const end = Date.now() + 5000; while (Date.now() < end) {} }, 100); 'armed'");
  // Half a second lets the 100 ms timer fire, so the page is inside its 5 s loop before any
  // evaluation is sent.
  spin(0.5);
  constexpr int EVALUATIONS = 6;
  std::vector<std::vector<ScriptResult>> answers(EVALUATIONS);
  // Even indices 0, 2 and 4 use evaluateJavaScript, odd ones callAsyncJavaScript, so both paths
  // are checked for the same behaviour.
  for (int i = 0; i < EVALUATIONS; ++i) {
    // Each callback appends rather than overwrites, so an evaluation answered twice shows up at
    // the end as a size of 2.
    auto record = [&answers, i](ScriptResult r) { answers[i].push_back(std::move(r)); };
    if (i % 2 == 0) {
      view->evaluateJavaScript("'late'", record);
    } else {
      view->callAsyncJavaScript("return 'late';", {}, record);
    }
  }
  // All six are pending at once, since the busy page cannot have answered any of them yet.
  EXPECT_EQ(webkitView.pendingScriptCount(), EVALUATIONS);
  auto allAnswered = [&] {
    return std::all_of(answers.begin(), answers.end(), [](const auto& a) { return !a.empty(); });
  };
  // Sent about 0.5 s after arming, they time out near 3.5 s, well inside the 6 s allowed and
  // before the page wakes at about 5.1 s.
  ASSERT_TRUE(runUntil(allAnswered, 6));
  for (const auto& a : answers) {
    EXPECT_FALSE(a.front().value);
    EXPECT_NE(a.front().error.find("timed out"), std::string::npos) << a.front().error;
  }
  // The timed-out entries must already be gone here, while the page is still busy.
  EXPECT_EQ(webkitView.pendingScriptCount(), 0u) << "timed-out evaluations stayed pending";

  // Past the end of the busy loop the page answers in order, so once it answers a
  // new evaluation it has also given the late answers.
  spin(2.0);
  // About 6 s have passed since arming, past the 5 s loop, so this answer shows the late answers
  // have been delivered too.
  EXPECT_EQ(eval("'awake'").value, "awake");
  // Exactly one answer each: the late answers reached none of the callbacks that had already timed
  // out.
  for (const auto& a : answers) EXPECT_EQ(a.size(), 1u);
  EXPECT_EQ(webkitView.pendingScriptCount(), 0u);
}

// Serves one page over a raw socket, a chunk at a time, then stops sending for as
// long as the test says; everything ends by itself.
class SlowServer {
 public:
  // Binds port 0 on loopback, and getsockname reads back the port the kernel chose. The thread
  // serves a single connection: it sends the head, then one chunk every chunkGap seconds, stalls
  // for stallAfter seconds, and finally sends a paragraph with id end before closing.
  SlowServer(int chunks, double chunkGap, double stallAfter) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), len);
    ::listen(listener_, 4);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // The thread copies the arguments and uses this for the members; the destructor joins it, so
    // it never outlives the object.
    thread_ = std::thread([=, this] {
      pollfd p{listener_, POLLIN, 0};
      // If no client connects within 10 s, the thread ends without serving, so the destructor's
      // join cannot wait forever on accept.
      if (::poll(&p, 1, 10000) <= 0) return;
      const int fd = ::accept(listener_, nullptr, nullptr);
      char request[4096];
      (void)!::read(fd, request, sizeof request);
      std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n<title>slow</title>";
      (void)!::write(fd, head.data(), head.size());
      // Each chunk carries 16 KiB of body, so twelve of them 0.25 s apart give about 3 s of steady
      // progress.
      const std::string chunk = "<p>" + std::string(16 * 1024, 'x') + "</p>\n";
      // stop_ cuts the chunks and the stall short, but the end paragraph is still written before
      // the socket closes.
      for (int i = 0; i < chunks && !stop_; ++i) {
        std::this_thread::sleep_for(std::chrono::duration<double>(chunkGap));
        (void)!::write(fd, chunk.data(), chunk.size());
      }
      const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(stallAfter);
      while (!stop_ && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      const std::string last = "<p id=end>end</p>";
      (void)!::write(fd, last.data(), last.size());
      ::close(fd);
    });
  }
  SlowServer(const SlowServer&) = delete;
  SlowServer& operator=(const SlowServer&) = delete;
  // Setting stop_ before the join ends the stall early. Leaving a test scope then waits at most
  // one chunk gap or 20 ms, or up to the 10 s poll when no client came.
  ~SlowServer() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }
  [[nodiscard]] std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  int listener_ = -1;
  int port_ = 0;
  // Atomic because the destructor writes it while the serving thread reads it.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST_F(WebEngine, ALoadIsStoppedOnlyAfterTheTimeOutWithoutProgress) {
  // Still receiving after three time-outs: the page loads to its end.
  {
    // Twelve chunks 0.25 s apart with a 1 s time-out: the load lasts about 3 s, three time-outs
    // long, yet no gap reaches 1 s, so the page must arrive whole.
    SlowServer slow(12, 0.25, 0.0);
    view->load(slow.url(), 1.0);
    ASSERT_TRUE(runUntil([&] { return delegate->finished > 0; }, 15));
    EXPECT_EQ(eval("document.getElementById('end') ? 'whole' : 'cut'").value, "whole");
  }
  // Nothing more arrives: the load is stopped a time-out after the last data.
  {
    // Two chunks, then 8 s of silence: with a 1 s time-out the load should stop about 1 s after
    // the last chunk, near 1.5 s after the start.
    SlowServer stalled(2, 0.25, 8.0);
    const auto started = std::chrono::steady_clock::now();
    view->load(stalled.url(), 1.0);
    ASSERT_TRUE(runUntil([&] { return view->isLoading(); }, 5));
    ASSERT_TRUE(runUntil([&] { return !view->isLoading(); }, 6));
    // The 5 s bound stays well below the 8 s after which the server would have finished the page
    // by itself.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  }
}

TEST_F(WebEngine, CookiesAreListedWithNameAndDomainAndDataRecordsCanBeRemoved) {
  int cookieChanges = 0;
  auto watch = view->observeCookies([&] { ++cookieChanges; });
  server.pages["/a"] = {"<script>localStorage.setItem('k', 'v')</script>",
                        {{"Set-Cookie", "sso=1; Path=/; Max-Age=3600"}}};
  server.pages["/b"] = {"<script>localStorage.setItem('k', 'v')</script>",
                        {{"Set-Cookie", "other=2; Path=/; Max-Age=3600"}}};
  load(server.url("/a", "127.0.0.1"));
  load(server.url("/b", "localhost"));

  std::optional<std::vector<Cookie>> cookies;
  view->getAllCookies([&](std::vector<Cookie> c) { cookies = std::move(c); });
  ASSERT_TRUE(runUntil([&] { return cookies.has_value(); }));
  auto has = [&](const std::string& name, const std::string& domain) {
    return std::any_of(cookies->begin(), cookies->end(),
                       [&](const Cookie& c) { return c.name == name && c.domain == domain; });
  };
  EXPECT_TRUE(has("sso", "127.0.0.1"));
  EXPECT_TRUE(has("other", "localhost"));
  // Cookie notices can arrive after the loads finish, hence a wait for at least the two cookies
  // set.
  EXPECT_TRUE(runUntil([&] { return cookieChanges >= 2; }, 5)) << "cookies set by pages went unnoticed";
  const int beforeRemoval = cookieChanges;

  std::optional<std::vector<WebsiteDataRecord>> records;
  view->fetchDataRecords([&](std::vector<WebsiteDataRecord> r) { records = std::move(r); });
  ASSERT_TRUE(runUntil([&] { return records.has_value(); }));
  std::vector<WebsiteDataRecord> localhostRecords;
  for (const auto& r : *records) {
    if (r.displayName == "localhost") localhostRecords.push_back(r);
  }
  ASSERT_FALSE(localhostRecords.empty());

  bool removed = false;
  view->removeData(localhostRecords, [&] { removed = true; });
  ASSERT_TRUE(runUntil([&] { return removed; }));
  // Reset so that the wait below sees the new list rather than the one already held.
  cookies.reset();
  view->getAllCookies([&](std::vector<Cookie> c) { cookies = std::move(c); });
  ASSERT_TRUE(runUntil([&] { return cookies.has_value(); }));
  EXPECT_TRUE(has("sso", "127.0.0.1"));
  EXPECT_FALSE(has("other", "localhost"));
  EXPECT_TRUE(runUntil([&] { return cookieChanges > beforeRemoval; }, 5)) << "a removed cookie went unnoticed";
}

TEST_F(WebEngine, CancelledNavigationsLeaveThePageWhereItWas) {
  server.pages["/"] = {"<a id=go href='/blocked'>go</a>"};
  server.pages["/blocked"] = {"<p>should not load</p>"};
  load(server.url("/"));
  // Counts only the navigations decided from here on; the initial load has already added some.
  const auto before = delegate->navigations.size();
  eval("document.getElementById('go').click()");
  ASSERT_TRUE(runUntil([&] { return delegate->navigations.size() > before; }));
  // Gives a cancelled navigation time to show up, either as a changed url or as a request reaching
  // the server.
  test::spin(0.3);
  EXPECT_EQ(view->url(), server.url("/"));
  EXPECT_EQ(std::count(server.requests.begin(), server.requests.end(), "/blocked"), 0);
  // The main document's response is told apart as the main frame.
  EXPECT_TRUE(std::any_of(delegate->navigations.begin(), delegate->navigations.end(),
                          [](const auto& n) { return n.kind == NavigationKind::Response && n.isMainFrame == true; }));
}

// The lock reads what the engine delivers, not what the page wrote: each address
// goes through the page's own URL parser first, then to the lock's reader.
TEST_F(WebEngine, TheLockJudgesAddressesAsTheEngineDeliversThem) {
  // Each pair is an address and whether the lock should allow it in the form the engine delivers
  // it. The page's parser turns a backslash in an http(s) address into a slash before the lock
  // sees it.
  const std::pair<const char*, bool> cases[] = {
      {"https://grok.com/%", false},
      {"https://grok.com/?a=|b", false},
      {"https://www.meta.ai/?q={x}", false},
      {"https://grok.com/a^b{c}", false},
      {"https://GROK.COM/", false},
      {"https://grok.com./", false},
      {"https://chatgpt.com@grok.com/", false},
      {"https://grok.com\\\\@chatgpt.com/", false},  // A backslash is a slash.
      {"https://grok.com@chatgpt.com/", true},
      {"https://m\u00fc.claude.ai/", false},
      {"https://grok.com:8443/", false},
      {"https://chatgpt.com/ravo/%62bb~2", false},
      {"https://chatgpt.com/ravo/aaa~1/%2e%2E/bbb~2", false},
      {"https://chatgpt.com/ravo%2Fbbb~2", false},
      {"https://chatgpt.com/ravo/aaa~1?q={x}|y^", true},
      {"https://CHATGPT.com/c/%", true},
  };
  const auto* ravo = findAssistant("ravo");
  ASSERT_TRUE(ravo);
  const auto locked = Url::parse("https://chatgpt.com/ravo/aaa~1");
  server.pages["/"] = {"<p>start</p>"};
  load(server.url("/"));
  // Every navigation is refused, so the page stays on / and each case starts from the same
  // document.
  delegate->refuseAll = true;
  for (const auto& [address, allowed] : cases) {
    // Cleared so that front() below is the request made for this case.
    delegate->navigations.clear();
    eval(std::string("location.href = '") + address + "'; 'going'");
    ASSERT_TRUE(runUntil([&] { return !delegate->navigations.empty(); }, 5)) << address;
    const std::string delivered = delegate->navigations.front().url;
    // The delivered string, not the written one, is judged against the locked address for the ravo
    // entry.
    EXPECT_EQ(isNavigationAllowed(delivered, true, *ravo, locked), allowed) << address << " arrived as " << delivered;
  }
  EXPECT_EQ(view->url(), server.url("/"));
}

TEST_F(WebEngine, PopUpsOpenInARelatedViewThatSharesTheSessionAndCanClose) {
  server.pages["/"] = {"<p>opener</p>", {{"Set-Cookie", "session=abc; Path=/"}}};
  server.pages["/popup"] = {"<p>popup</p>"};
  // Set before the pop-up opens, because createWebView hands it to the new view.
  delegate->popupDelegate = std::make_shared<RecordingDelegate>();
  load(server.url("/"));
  eval("window.open('/popup', 'signin'); 'ok'");
  ASSERT_TRUE(runUntil([&] { return delegate->popup != nullptr; }));
  EXPECT_EQ(delegate->popupRequests.size(), 1u);
  // This test stored a RecordingDelegate there just above, so the static_cast matches the real
  // type.
  auto* popupDelegate = static_cast<RecordingDelegate*>(delegate->popupDelegate.get());
  ASSERT_TRUE(runUntil([&] { return popupDelegate->finished > 0; }));
  std::optional<ScriptResult> cookie;
  delegate->popup->evaluateJavaScript("document.cookie", [&](ScriptResult r) { cookie = std::move(r); });
  ASSERT_TRUE(runUntil([&] { return cookie.has_value(); }));
  // The cookie was set by the opener's page; reading it from the pop-up shows the two views share
  // a session.
  EXPECT_EQ(cookie->value, "session=abc");
  delegate->popup->evaluateJavaScript("window.close()", [](ScriptResult) {});
  // window.close from the pop-up's own script must reach its delegate's webViewDidClose.
  EXPECT_TRUE(runUntil([&] { return popupDelegate->closed > 0; }));
}

TEST_F(WebEngine, MicrophoneRequestsReachTheDelegateWhichDecides) {
  server.pages["/"] = {"<p>mic</p>"};
  load(server.url("/"));
  const char* ask =
      "window.__mic = 'pending'; navigator.mediaDevices.getUserMedia({audio: true})"
      ".then(() => window.__mic = 'granted', e => window.__mic = e.name); 'asked'";
  eval(ask);
  ASSERT_TRUE(runUntil([&] { return !delegate->permissions.empty(); }));
  EXPECT_EQ(delegate->permissions[0].kind, PermissionKind::Microphone);
  EXPECT_EQ(delegate->permissions[0].requestingURL, server.url("/"));
  ASSERT_TRUE(runUntil([&] { return eval("window.__mic").value != "pending"; }));
  // grantPermissions is false here, so the delegate's refusal reaches the page as a
  // NotAllowedError.
  EXPECT_EQ(eval("window.__mic").value, "NotAllowedError");
}

// While the page holds the microphone the program hears of it, so the mascot can
// show that it listens; it hears again when the page lets go.
TEST_F(WebEngine, TheDelegateHearsWhileThePageHoldsTheMicrophone) {
  server.pages["/"] = {"<p>mic</p>"};
  delegate->grantPermissions = true;
  load(server.url("/"));
  eval("navigator.mediaDevices.getUserMedia({audio: true}).then(s => window.__stream = s); 'asked'");
  // captures becomes {true} only once the stream is live; the 10 s allows the mock device time to
  // start.
  ASSERT_TRUE(runUntil([&] { return delegate->captures == std::vector<bool>{true}; }, 10));
  EXPECT_EQ(delegate->permissions.at(0).requestingURL, server.url("/"));
  // Stopping every track lets the microphone go, which should add a false after the true.
  eval("window.__stream.getTracks().forEach(t => t.stop()); 'stopped'");
  EXPECT_TRUE(runUntil([&] { return delegate->captures == std::vector<bool>{true, false}; }, 10));
}

// The engine does not say which frame asks for the microphone, so the program judges
// the main document. That holds because a frame of another site cannot ask at all
// unless the main document lends it the microphone: the engine refuses it first.
TEST_F(WebEngine, AFrameOfAnotherSiteCannotAskForTheMicrophone) {
  server.pages["/frame"] = {
      "<script>navigator.mediaDevices.getUserMedia({audio: true})"
      ".then(() => parent.postMessage('granted', '*'), e => parent.postMessage(e.name, '*'));</script>"};
  delegate->grantPermissions = true;
  // Each case gives the iframe's allow attribute, the name the frame posts back, and how many
  // requests reach the delegate: none for a bare cross-site frame, one when the microphone is
  // lent.
  const std::tuple<const char*, const char*, std::size_t> cases[] = {
      {"", "NotAllowedError", 0},
      {"allow='microphone'", "granted", 1},  // Lent by the main document: the program is asked.
  };
  for (const auto& [allow, outcome, asked] : cases) {
    SCOPED_TRACE(allow);
    delegate->permissions.clear();
    server.pages["/"] = {
        "<script>window.__mic = 'pending'; addEventListener('message', e => window.__mic = e.data);"
        "</script><iframe " +
        std::string(allow) + " src='" + server.url("/frame", "localhost") + "'></iframe>"};
    load(server.url("/"));
    ASSERT_TRUE(runUntil([&] { return eval("window.__mic").value != "pending"; }, 10));
    EXPECT_EQ(eval("window.__mic").value, outcome);
    EXPECT_EQ(delegate->permissions.size(), asked);
  }
}

TEST_F(WebEngine, TheHiddenHostKeepsThePageVisibleAndRunning) {
  server.pages["/"] = {
      "<script>window.__frames = 0; (function f() { window.__frames++; requestAnimationFrame(f); })();</script>"};
  load(server.url("/"));
  EXPECT_EQ(eval("document.visibilityState").value, "visible");
  // More than five animation frames shows the page keeps rendering in its hidden host; value_or
  // keeps stoi from seeing a missing result.
  EXPECT_TRUE(runUntil([&] { return std::stoi(eval("String(window.__frames)").value.value_or("0")) > 5; }));
  GtkWidget* top = gtk_widget_get_toplevel(webViewWidget(*view));
  ASSERT_TRUE(GTK_IS_WINDOW(top));
  EXPECT_TRUE(gtk_widget_get_mapped(top));
  EXPECT_TRUE(gtk_window_get_skip_taskbar_hint(GTK_WINDOW(top)));
  int x = 0;
  int y = 0;
  gtk_window_get_position(GTK_WINDOW(top), &x, &y);
  // With the window 980 wide, x + 980 below zero means its right edge lies left of x = 0.
  EXPECT_LT(x + 980, 0) << "the host window must stay outside every monitor";
}

TEST_F(WebEngine, ANewDocumentIsReportedButASameDocumentNavigationIsNot) {
  server.pages["/"] = {"<p>one</p>"};
  server.pages["/two"] = {"<p>two</p>"};
  load(server.url("/"));
  const int afterFirst = delegate->commits;
  EXPECT_GE(afterFirst, 1);
  // pushState changes the URL within the same document, so the commit count must not move.
  eval("history.pushState({}, '', '/pushed'); 'pushed'");
  spin(0.3);
  EXPECT_EQ(delegate->commits, afterFirst);
  load(server.url("/two"));
  // A real load of another page is a new document and must add exactly one commit.
  EXPECT_EQ(delegate->commits, afterFirst + 1);
}

TEST_F(WebEngine, AHungPageTurnsUnresponsiveAndItsProcessCanBeEnded) {
  server.pages["/"] = {"<p>x</p>"};
  load(server.url("/"));
  EXPECT_TRUE(view->isWebProcessResponsive());
  eval("setTimeout(function () { for (;;) {} }, 100); 'armed'");
  spin(0.5);
  // The engine notices when a message to the page goes unanswered; an evaluation is one.
  view->evaluateJavaScript("1", [](ScriptResult) {});
  const auto start = std::chrono::steady_clock::now();
  // The limit is generous, since how long the engine takes to judge a process unresponsive varies;
  // the printed figure records it.
  ASSERT_TRUE(runUntil([&] { return !view->isWebProcessResponsive(); }, 20));
  const double noticed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("[ figures  ] a hung page was reported unresponsive after %.1f s\n", noticed);
  ASSERT_FALSE(delegate->responsiveness.empty());
  EXPECT_FALSE(delegate->responsiveness.back());
  view->terminateWebProcess();
  // Ending the process must report webProcessTerminated exactly once.
  ASSERT_TRUE(runUntil([&] { return delegate->terminated == 1; }, 10));
  // The view loads again in a new process.
  load(server.url("/"));
  EXPECT_EQ(eval("6 * 7").value, "42");
  EXPECT_TRUE(view->isWebProcessResponsive());
}

// The resident memory of every page process below this test, in MB.
std::vector<long> pageProcessMemoryMB() {
  std::vector<long> out;
  // Breadth-first walk from this process: the children file of each thread lists child pids, which
  // are appended to the queue, and the walk stops after 4096 entries.
  std::vector<int> queue{static_cast<int>(::getpid())};
  for (std::size_t i = 0; i < queue.size() && i < 4096; ++i) {
    const std::string task = "/proc/" + std::to_string(queue[i]) + "/task/";
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(task, ec)) {
      std::ifstream children(entry.path() / "children");
      int child = 0;
      while (children >> child) queue.push_back(child);
    }
    std::ifstream comm("/proc/" + std::to_string(queue[i]) + "/comm");
    std::string name;
    std::getline(comm, name);
    // The kernel cuts comm to 15 characters, so the prefix is compared rather than the full
    // process name.
    if (name.rfind("WebKitWebProces", 0) != 0) continue;
    std::ifstream status("/proc/" + std::to_string(queue[i]) + "/status");
    for (std::string line; std::getline(status, line);) {
      // VmRSS is given in kB: "VmRSS:  524288 kB" gives 524288 / 1024 = 512 MB, with stol skipping
      // the leading spaces and stopping at " kB".
      if (line.rfind("VmRSS:", 0) == 0) out.push_back(std::stol(line.substr(6)) / 1024);
    }
  }
  return out;
}

TEST_F(WebEngine, APageThatAllocatesWithoutEndLosesItsProcessWellBelowThreeGigabytes) {
  // 32 MB more every 100 ms, each byte written so that the memory is really used.
  server.pages["/"] = {
      "<script>window.hog = []; setInterval(function () { var a = new Uint8Array(32 << 20); a.fill(7); "
      "window.hog.push(a); }, 100);</script><p>hog</p>"};
  load(server.url("/"));
  long peak = 0;
  const auto start = std::chrono::steady_clock::now();
  const bool ended = runUntil(
      [&] {
        for (long mb : pageProcessMemoryMB()) peak = std::max(peak, mb);
        // Never let the test itself push the machine into the kernel's hands.
        if (peak > 2500 && delegate->terminated == 0) view->terminateWebProcess();
        return delegate->terminated > 0;
      },
      60);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("[ figures  ] the allocating page's process peaked at %ld MB and ended after %.1f s\n", peak, seconds);
  ASSERT_TRUE(ended);
  // At 32 MB every 100 ms the page grows 320 MB a second, so without a limit it would pass 2000 MB
  // in about 6 s.
  EXPECT_LE(peak, 2000) << "the page process grew far past its 1 GB limit";
  // A peak under 500 MB means the process ended before the page had used memory as intended.
  EXPECT_GE(peak, 500) << "the page did not allocate as the test expects";
}

}  // namespace
}  // namespace viri
