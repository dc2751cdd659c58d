#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <filesystem>

#include "config/l10n.h"
#include "config/local_config.h"
#include "platform/gtk_popup_window.h"
#include "webkit_test_support.h"
#include "websession/integrity_lock.h"

namespace viri {
namespace {

using test::PageServer;
using test::runUntil;
using test::spin;

// The account lock on the real engine: what it refuses, and what the session shows
// afterwards, with the engine's own decisions, windows and downloads.
class LockHost final : public IntegrityLockHost {
 public:
  LockHost() { config.selectedAssistantId = "ravo"; }
  [[nodiscard]] const LocalVirirodadConfig& lockedConfig() const override { return config; }
  void showTransientSubtitle(const std::string& text, double /*seconds*/) override { subtitles.push_back(text); }
  void writeWebViewDebugLog(const Json& /*record*/) override {}
  void probeRealSession() override {}

  LocalVirirodadConfig config = makeDefaultConfig("t");
  std::vector<std::string> subtitles;
};

// Routes the views' callbacks to the lock, as the store does, and records what the
// engine asked.
class LockDelegate final : public test::CountingDelegate {
 public:
  bool decidePolicy(WebView&, const NavigationRequest& request) override {
    asked.push_back(request);
    return lock->decidePolicy(request);
  }
  WebView* createWebView(WebView& view, const NavigationRequest& request) override {
    return lock->createPopup(view, request);
  }
  void webViewDidClose(WebView& view) override { lock->viewClosed(view); }

  std::shared_ptr<IntegrityLock> lock;
  std::vector<NavigationRequest> asked;
};

class SessionLock : public ::testing::Test {
 protected:
  SessionLock() {
    delegate->lock = lock;
    harness.proxyThrough(server);
    server.pages["/"] = {"<p>the service's page</p><script>window.__alive = 'yes';</script>"};
  }
  ~SessionLock() override {
    lock->closePopup();
    delegate->lock.reset();  // The lock goes before the engine and scheduler it uses.
  }

  ScriptResult eval(const std::string& script) { return harness.run(script); }
  // Whether any request reached the given host; the proxy sees every one.
  bool reached(const std::string& name) const {
    return std::find(server.hosts.begin(), server.hosts.end(), name) != server.hosts.end();
  }

  PageServer server;
  std::shared_ptr<LockDelegate> delegate = std::make_shared<LockDelegate>();
  test::WebKitHarness harness{delegate};
  std::vector<std::string> preferred = {"en-US"};
  L10n l10n{{{VIRI_SOURCE_I18N_DIR}, [this] { return preferred; }}};
  std::shared_ptr<LockHost> host = std::make_shared<LockHost>();
  std::shared_ptr<IntegrityLock> lock = std::make_shared<IntegrityLock>(
      IntegrityLock::Parts{*harness.scheduler, *harness.view, *harness.host, harness.engine(), l10n, host,
                           std::weak_ptr<WebViewDelegate>(delegate)});
};

// Another service's address, however it is written, is refused before its request
// leaves: the other service never hears of it and sets no cookie, and the session
// stays on its page, alive, instead of being left on a blank one.
TEST_F(SessionLock, AnotherServiceIsNeverAskedAndThePageStaysWhereItWas) {
  ASSERT_TRUE(harness.load(server.url("/")));
  for (const char* address : {"http://GROK.COM./x^y", "http://accounts.x.com/login", "http://www.meta.ai/"}) {
    SCOPED_TRACE(address);
    const auto refusals = host->subtitles.size();
    eval(std::string("location.href = '") + address + "'; 'going'");
    ASSERT_TRUE(runUntil([&] { return host->subtitles.size() > refusals; }, 5));
    spin(0.5);
    EXPECT_EQ(harness.view->url(), server.url("/"));
    EXPECT_EQ(eval("window.__alive").value, "yes");
  }
  EXPECT_FALSE(reached("grok.com.") || reached("grok.com") || reached("accounts.x.com") || reached("www.meta.ai"));

  // In a frame as well, while a frame of any other site loads.
  server.pages["/embed"] = {"<p>embedded</p>"};
  eval(
      "for (const src of ['http://grok.com/frame', 'http://video.example/embed']) {"
      "  const f = document.createElement('iframe'); f.src = src; document.body.appendChild(f); } 'ok'");
  ASSERT_TRUE(runUntil([&] { return reached("video.example"); }, 5));
  spin(0.3);
  EXPECT_FALSE(reached("grok.com"));
}

// Outside the web the main frame has nothing to show: a data or blob document is
// refused there, and the page stays; about:blank, where every view starts, loads.
// (The engine itself keeps a web page from opening a file.)
TEST_F(SessionLock, TheMainFrameShowsOnlyWebPages) {
  ASSERT_TRUE(harness.load(server.url("/")));
  for (const char* address : {"'data:text/html,<p>forged sign-in</p>'",
                              "URL.createObjectURL(new Blob(['<p>forged</p>'], {type: 'text/html'}))"}) {
    SCOPED_TRACE(address);
    delegate->asked.clear();
    eval(std::string("location.href = ") + address + "; 'going'");
    ASSERT_TRUE(runUntil([&] { return !delegate->asked.empty(); }, 5));
    spin(0.5);
    EXPECT_EQ(harness.view->url(), server.url("/"));
    EXPECT_EQ(eval("window.__alive").value, "yes");
  }
  harness.view->load("about:blank", 5);
  EXPECT_TRUE(runUntil([&] { return harness.view->url() == "about:blank" && !harness.view->isLoading(); }, 5));
}

// The X stacking order, bottom first, of the given top-level windows.
std::vector<std::size_t> stackingOrder(const std::vector<GtkWidget*>& windows) {
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  ::Window root = 0;
  ::Window parent = 0;
  ::Window* children = nullptr;
  unsigned count = 0;
  XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
  std::vector<std::size_t> order;
  for (unsigned i = 0; i < count; ++i) {
    for (std::size_t w = 0; w < windows.size(); ++w) {
      if (gdk_x11_window_get_xid(gtk_widget_get_window(windows[w])) == children[i]) order.push_back(w);
    }
  }
  if (children) XFree(children);
  return order;
}

// The sign-in window says which site its page is on, and follows it; a page can
// neither bring it back over the user's windows nor reopen it to the front.
TEST_F(SessionLock, ThePopUpShowsItsHostAndOnlyTheUserRaisesIt) {
  server.pages["/signin"] = {"<p>sign in</p>"};
  server.pages["/elsewhere"] = {"<p>elsewhere</p>"};
  ASSERT_TRUE(harness.load(server.url("/")));
  eval("window.__popup = window.open('" + server.url("/signin") + "', 'signin'); 'ok'");
  ASSERT_TRUE(runUntil([&] { return lock->hasPopup(); }, 5));
  const std::string service = l10n.t("login.windowTitle", {{"service", "ChatGPT Ravo"}});
  GtkWidget* popupWindow = nullptr;
  ASSERT_TRUE(runUntil(
      [&] {
        GList* all = gtk_window_list_toplevels();
        for (GList* l = all; l; l = l->next) {
          const gchar* t = gtk_window_get_title(GTK_WINDOW(l->data));
          if (t && std::string(t).ends_with(service)) popupWindow = GTK_WIDGET(l->data);
        }
        g_list_free(all);
        return popupWindow != nullptr;
      },
      5));
  auto title = [&] { return std::string(gtk_window_get_title(GTK_WINDOW(popupWindow))); };
  auto addressLine = [&]() -> std::string {
    GtkWidget* box = gtk_bin_get_child(GTK_BIN(popupWindow));
    GList* children = gtk_container_get_children(GTK_CONTAINER(box));
    std::string text = children && GTK_IS_LABEL(children->data) ? gtk_label_get_text(GTK_LABEL(children->data)) : "";
    g_list_free(children);
    return text;
  };
  EXPECT_EQ(title(), "127.0.0.1 \u2014 " + service);
  EXPECT_EQ(addressLine(), "http://127.0.0.1");
  eval("window.__popup.location.href = '" + server.url("/elsewhere", "localhost") + "'; 'ok'");
  EXPECT_TRUE(runUntil([&] { return addressLine() == "http://localhost"; }, 5)) << addressLine();
  EXPECT_EQ(title(), "localhost \u2014 " + service);

  // The user's own window goes over it; the page then tries every way back up.
  GtkWidget* users = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(users), 300, 200);
  gtk_widget_show_all(users);
  gtk_window_present(GTK_WINDOW(users));
  spin(0.3);
  ASSERT_EQ(stackingOrder({popupWindow, users}), (std::vector<std::size_t>{0, 1}));
  // Right away, inside a script the program runs (which the engine counts as a
  // gesture), and later on its own.
  const std::string attempts = "window.__popup.focus(); window.open('" + server.url("/signin") +
                               "', 'signin'); window.open('" + server.url("/signin") + "', 'another');";
  eval(attempts + "setTimeout(() => { " + attempts + " window.__tried = 'yes'; }, 1500); 'ok'");
  ASSERT_TRUE(runUntil([&] { return eval("window.__tried").value == "yes"; }, 5));
  spin(1.0);
  EXPECT_EQ(stackingOrder({popupWindow, users}), (std::vector<std::size_t>{0, 1}));
  gtk_widget_destroy(users);
}

// Nothing a page offers is ever saved: every download is cancelled before it has a
// file, whatever name it asks for.
TEST_F(SessionLock, ADownloadLeavesNoFile) {
  server.pages["/invoice"] = {"[Desktop Entry]\nExec=sh -c 'echo owned'\n",
                              {{"Content-Disposition", "attachment; filename=\"invoice.desktop\""}},
                              "application/x-desktop"};
  server.pages["/"] = {
      "<p>page</p><a id=d href='/invoice' download='invoice.desktop'>d</a>"
      "<script>window.__alive = 'yes';</script>"};
  int started = 0;
  int ended = 0;
  struct Counts {
    int* started;
    int* ended;
  } counts{&started, &ended};
  SignalConnection watch(
      harness.engine().context(),
      g_signal_connect(
          harness.engine().context(), "download-started",
          G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer data) {
            auto* c = static_cast<Counts*>(data);
            ++*c->started;
            g_signal_connect(download, "failed",
                             G_CALLBACK(+[](WebKitDownload*, GError*, gpointer e) { ++*static_cast<int*>(e); }),
                             c->ended);
            g_signal_connect(download, "finished",
                             G_CALLBACK(+[](WebKitDownload*, gpointer e) { ++*static_cast<int*>(e); }), c->ended);
          }),
          &counts));
  ASSERT_TRUE(harness.load(server.url("/")));
  eval("document.getElementById('d').click(); 'ok'");
  ASSERT_TRUE(runUntil([&] { return started == 1 && ended >= 1; }, 10));
  eval("location.href = '/invoice'; 'ok'");
  ASSERT_TRUE(runUntil([&] { return started == 2 && ended >= 2; }, 10));
  spin(0.5);
  // Anywhere the engine could have put it: the downloads folder, the home folder.
  const char* home = g_get_home_dir();
  std::error_code ec;
  int files = 0;
  for (auto it = std::filesystem::recursive_directory_iterator(home, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->path().filename().string().find("invoice") != std::string::npos) ++files;
  }
  EXPECT_EQ(files, 0);
  EXPECT_EQ(eval("window.__alive").value, "yes");
}

}  // namespace
}  // namespace viri
