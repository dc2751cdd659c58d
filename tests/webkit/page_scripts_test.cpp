#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/json_util.h"
#include "platform/webkit_web_engine.h"
#include "webkit_test_support.h"
#include "websession/page_scripts.h"

namespace viri {
namespace {

using test::PageServer;
using test::runUntil;

std::string fixture(const std::string& relative) {
  std::ifstream in(std::filesystem::path(VIRI_FIXTURE_SITES) / relative);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class NoDelegate final : public WebViewDelegate {
 public:
  bool decidePolicy(WebView&, const NavigationRequest&) override { return true; }
  void didFinish(WebView&) override { ++finished; }
  WebView* createWebView(WebView&, const NavigationRequest&) override { return nullptr; }
  void webViewDidClose(WebView&) override {}
  bool decidePermission(WebView&, const PermissionRequest&) override { return false; }
  void webProcessTerminated(WebView&) override {}
  int finished = 0;
};

// Runs the program's page scripts in real WebKitGTK against the bench's fixture pages
// and small pages shaped like the services' own.
class PageScripts : public ::testing::Test {
 protected:
  PageScripts() {
    char pattern[] = "/tmp/viri-scripts-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    engine_ = std::make_unique<WebKitWebEngine>(WebKitWebEngine::Options{dir_ / "data", dir_ / "cache"});
    view = engine_->createWebView(WebViewConfiguration{});
    host_ = engine_->createHiddenHostWindow(40, 40, 980, 700);
    host_->attach(*view);
    view->setDelegate(delegate_);
  }
  ~PageScripts() override {
    view.reset();
    host_.reset();
    engine_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  void show(const std::string& path, const std::string& body) {
    server.pages[path] = {body};
    const int before = delegate_->finished;
    view->load(server.url(path), 30);
    ASSERT_TRUE(runUntil([&] { return delegate_->finished > before && !view->isLoading(); }));
  }

  ScriptResult run(const std::string& script) {
    std::optional<ScriptResult> out;
    view->evaluateJavaScript(script, [&](ScriptResult r) { out = std::move(r); });
    EXPECT_TRUE(runUntil([&] { return out.has_value(); }));
    return out.value_or(ScriptResult{});
  }

  Json probe() {
    auto r = run(std::string(pageScript("session_probe")));
    EXPECT_TRUE(r.error.empty()) << r.error;
    auto parsed = parseJsonLimited(r.value.value_or(""));
    EXPECT_TRUE(parsed && parsed->is_object()) << r.value.value_or("");
    return parsed.value_or(Json::object());
  }

  PageServer server;
  std::shared_ptr<WebView> view;

 private:
  std::filesystem::path dir_;
  std::unique_ptr<WebKitWebEngine> engine_;
  std::unique_ptr<HiddenHostWindow> host_;
  std::shared_ptr<NoDelegate> delegate_ = std::make_shared<NoDelegate>();
};

TEST_F(PageScripts, TheProbeReadsTheSignedInAgentPage) {
  show("/ravo/aaa~1", fixture("chatgpt.com/agent.html"));
  auto p = probe();
  EXPECT_EQ(p["host"], "127.0.0.1");
  EXPECT_EQ(p["path"], "/ravo/aaa~1");
  EXPECT_EQ(p["title"], "Vantrel");
  EXPECT_EQ(p["hasDotComposer"], true);
  EXPECT_EQ(p["hasPrompt"], true);
  EXPECT_EQ(p["hasVoiceBtn"], true);
  EXPECT_EQ(p["hasLoginBtn"], false);
  EXPECT_EQ(p["bubbleCount"], 1);
  EXPECT_EQ(p["latestBubble"], "Hello! Vantrel here.");
  EXPECT_EQ(p["b64DataUrl"].get<std::string>().rfind("data:image/png;base64,", 0), 0u);
}

TEST_F(PageScripts, TheProbeSeesLoginButtonsInAnyLetterCase) {
  const std::pair<const char*, bool> cases[] = {
      {"<button>  LOG IN </button>", true},
      {"<a href='#'>Sign In</a>", true},
      {"<button>Iniciar sesión</button>", true},
      {"<button>Log in with Google</button>", false},
      {"<div>Log in</div>", false},
  };
  for (const auto& [html, expected] : cases) {
    show("/login-case", std::string("<body>") + html + "</body>");
    EXPECT_EQ(probe()["hasLoginBtn"], expected) << html;
  }
}

TEST_F(PageScripts, TheProbeFindsPromptsVoiceButtonsAndTheLatestAgentMessage) {
  show("/chat", R"(<title></title>
    <article class="message-row"><div class="message-bubble"> first </div></article>
    <article class="message-row self"><div class="message-bubble">mine</div></article>
    <article class="message-row"><div class="message-bubble">  second<br>line </div></article>
    <textarea></textarea><button aria-label="Modo de voz">v</button>)");
  auto p = probe();
  EXPECT_EQ(p["hasPrompt"], true);
  EXPECT_EQ(p["hasDotComposer"], false);
  EXPECT_EQ(p["hasVoiceBtn"], true);
  EXPECT_EQ(p["bubbleCount"], 2);
  EXPECT_EQ(p["latestBubble"], "second\nline");
  EXPECT_EQ(p["title"], "");
  EXPECT_EQ(p["b64DataUrl"], "");

  show("/empty", "<p>nothing here</p>");
  p = probe();
  EXPECT_EQ(p["hasPrompt"], false);
  EXPECT_EQ(p["hasVoiceBtn"], false);
  EXPECT_EQ(p["latestBubble"], "");
}

}  // namespace
}  // namespace viri

int main(int argc, char** argv) {
  gdk_set_allowed_backends("x11");
  gtk_init(&argc, &argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
