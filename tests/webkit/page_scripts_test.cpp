/*
 * Runs the program's page scripts inside real WebKitGTK against pages from a local PageServer:
 * fixture files shaped like the services' pages, and small inline pages built for each case. The
 * PageScripts fixture shows a page at a path. It then runs a test script in the page's world, a
 * page program in the program's world, or the send program asynchronously with its arguments, and
 * parses the report as JSON where the script returns structure. RealEditors and DotAppearancePage
 * build on that fixture. They add waits for applications that draw late and helpers that read back
 * what the page recorded or saved.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "conversation/page_programs.h"
#include "core/json_util.h"
#include "platform/webkit_web_engine.h"
#include "webkit_test_support.h"
#include "websession/page_scripts.h"

namespace viri {
namespace {

using test::PageServer;
using test::runUntil;

// Reads a fixture file whole from the directory named by VIRI_FIXTURE_SITES. A missing file yields
// an empty string, not an error.
std::string fixture(const std::string& relative) {
  std::ifstream in(std::filesystem::path(VIRI_FIXTURE_SITES) / relative);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Runs the program's page scripts in real WebKitGTK against the bench's fixture pages
// and small pages shaped like the services' own.
class PageScripts : public ::testing::Test {
 protected:
  // A later show on the same path replaces that path's body in server.pages. A failed load is
  // recorded as a fatal failure.
  void show(const std::string& path, const std::string& body) {
    server.pages[path] = {body};
    ASSERT_TRUE(harness.load(server.url(path)));
  }

  // A script of the test's own, in the page's world.
  ScriptResult run(const std::string& script) { return harness.run(script); }
  // One of the program's page programs, in the program's world, as the program runs it.
  ScriptResult program(const std::string& script) { return harness.runProgram(script); }
  // The prompt travels in sendArguments, separate from the script text returned by sendProgram().
  ScriptResult send(const std::string& prompt) { return harness.runAsync(sendProgram(), 20, sendArguments(prompt)); }

  // Runs session_probe in the program's world and returns its report. A script error or a reply
  // that is not a JSON object adds a failure and yields an empty object.
  Json probe() {
    auto r = program(std::string(pageScript("session_probe")));
    EXPECT_TRUE(r.error.empty()) << r.error;
    auto parsed = parseJsonLimited(r.value.value_or(""));
    EXPECT_TRUE(parsed && parsed->is_object()) << r.value.value_or("");
    return parsed.value_or(Json::object());
  }

  PageServer server;
  // The harness owns the web view that every helper runs scripts in, including the view used
  // directly by DotAppearancePage.
  test::WebKitHarness harness{std::make_shared<test::CountingDelegate>()};
};

// The fixture is served at an agent-style path so the probe's path reading can be checked. The
// host is the local server's.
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
  // rfind at position 0 checks only that the picture begins with the PNG data URL prefix, without
  // comparing image bytes.
  EXPECT_EQ(p["b64DataUrl"].get<std::string>().rfind("data:image/png;base64,", 0), 0u);
}

// After a reading the page reports itself unchanged until its document changes in
// any way the reading could see, and a new document always counts as changed.
TEST_F(PageScripts, ThePageReportsAChangeOnlyAfterItsDocumentChanged) {
  // page_changed answers "1" when the document changed since the last reading and "0" otherwise.
  const std::string changed(pageScript("page_changed"));
  show("/ravo/aaa~1", fixture("chatgpt.com/agent.html"));
  // A document that has never been read counts as changed.
  EXPECT_EQ(program(changed).value, std::optional<std::string>("1")) << "never read in this document";
  struct Case {
    const char* name;
    const char* change;
  };
  const Case cases[] = {
      {"a draft typed into the composer",
       "document.querySelector('.ProseMirror').focus(); document.execCommand('insertText', false, 'draft')"},
      {"a message's text", "document.querySelector('.message-bubble').firstChild.data = 'edited'"},
      {"an attribute", "document.querySelector('button').setAttribute('aria-label', 'Dictate')"},
      {"a new element", "document.body.appendChild(document.createElement('img'))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A probe is the reading that clears the change mark. page_changed does not clear it, as the
    // two identical checks after each change show.
    probe();
    EXPECT_EQ(program(changed).value, std::optional<std::string>("0"));
    // The pause lets the fixture's own scripts run, and that activity must not count as a change.
    test::spin(0.3);  // The page's own life leaves it unchanged.
    EXPECT_EQ(program(changed).value, std::optional<std::string>("0"));
    // The change runs in the page's world. The trailing 'done' gives the script a plain value to
    // return, so an empty error means it ran.
    const auto applied = run(std::string(c.change) + "; 'done'");
    ASSERT_TRUE(applied.error.empty()) << applied.error;
    EXPECT_EQ(program(changed).value, std::optional<std::string>("1"));
    EXPECT_EQ(program(changed).value, std::optional<std::string>("1")) << "a change is reported until the next reading";
  }
  probe();
  // Reloading the same URL gives a new document, which counts as changed even though a probe has
  // just run.
  ASSERT_TRUE(harness.load(server.url("/ravo/aaa~1")));
  EXPECT_EQ(program(changed).value, std::optional<std::string>("1")) << "a new document";
}

// Only the latest reply's own read-aloud button is pressed: one inside it, or in the
// toolbar after it; an older reply's button is never a stand-in.
TEST_F(PageScripts, ReadAloudPressesOnlyTheLatestRepliesButton) {
  // Records the id of every button clicked anywhere in the page, so each case can check which
  // button the program pressed.
  const std::string clicks = R"(<script>window.clicked = [];
    document.addEventListener('click', e => { const b = e.target.closest('button'); if (b) clicked.push(b.id); });
    </script>)";
  const std::string script(pageScript("agent_read_aloud"));
  struct Case {
    const char* name;
    std::string body;
    const char* result;
    const char* clicked;
  };
  // The cases match by a localised aria-label, then by a test id in the toolbar after the reply.
  // The third offers only an older reply's button, so nothing is pressed, and the last has no
  // reply at all.
  const Case cases[] = {
      {"inside", R"(<div data-message-author-role="assistant">old<button id="b1" aria-label="Read aloud">r</button></div>
        <div data-message-author-role="assistant">new<button id="b2" aria-label="Vorlesen">r</button></div>)",
       "PLAYING", "[\"b2\"]"},
      {"toolbar after", R"(<section><div data-message-author-role="assistant">old</div>
        <div><button id="b1" data-testid="voice-play-turn-action-button">r</button></div></section>
        <section><div data-message-author-role="assistant">new</div>
        <div><button id="b2" data-testid="voice-play-turn-action-button">r</button></div></section>)",
       "PLAYING", "[\"b2\"]"},
      {"only an older one", R"(<main><div data-message-author-role="assistant">old
        <button id="b1" title="Read aloud">r</button></div>
        <div data-message-author-role="assistant">new, still streaming</div></main>)",
       "NO_READ_ALOUD", "[]"},
      {"no reply", "<p>empty thread</p>", "NO_MESSAGE", "[]"},
  };
  for (const auto& c : cases) {
    // Each case gets its own path from its index in cases, so every load is a fresh document with
    // an empty click record.
    show(std::string("/read-") + std::to_string(&c - cases), clicks + c.body);
    EXPECT_EQ(program(script).value, std::optional<std::string>(c.result)) << c.name;
    EXPECT_EQ(run("JSON.stringify(window.clicked)").value, std::optional<std::string>(c.clicked)) << c.name;
  }
}

// The call button is found by kind in order of preference, never an answer's own
// read-aloud or stop button, and its label is the one it had before the click.
TEST_F(PageScripts, TheVoiceCallPressesTheCallButtonNotAnAnswersVoiceButton) {
  // The call button relabels itself when clicked, so a result of "Start call" proves the label was
  // read before the press.
  const std::string clicks = R"(<script>window.clicked = [];
    document.addEventListener('click', e => { const b = e.target.closest('button'); if (!b) return;
      clicked.push(b.id); if (b.id === 'call') b.setAttribute('aria-label', 'End call'); });
    </script>)";
  // Every case includes an older reply's read-aloud button and a newer reply's stop button, and
  // the program must pass over both.
  const std::string answers = R"(<div data-message-author-role="assistant">older</div>
    <div><button id="r1" data-testid="voice-play-turn-action-button" aria-label="Read aloud">r</button></div>
    <div data-message-author-role="assistant">newer</div>
    <div><button id="s1" data-testid="voice-stop-turn-action-button">s</button></div>)";
  struct Case {
    const char* name;
    std::string composer;
    const char* result;
    const char* clicked;
  };
  // The dictate button comes first in the page, yet only the call button is pressed. A button
  // known only by its voice-mode test id reports VOICE_CLICKED instead of a label.
  const Case cases[] = {
      {"call button after the answers", R"(<button id="dict" aria-label="Dictate">d</button>
        <button id="call" aria-label="Start call">c</button>)", "Start call", "[\"call\"]"},
      {"voice test id only", R"(<button id="mode" data-testid="composer-voice-mode">v</button>)", "VOICE_CLICKED",
       "[\"mode\"]"},
      {"none but the answers' buttons", "", "NO_VOICE_BTN", "[]"},
  };
  const std::string script(pageScript("voice_call"));
  for (const auto& c : cases) {
    show(std::string("/call-") + std::to_string(&c - cases), clicks + answers + c.composer);
    EXPECT_EQ(program(script).value, std::optional<std::string>(c.result)) << c.name;
    EXPECT_EQ(run("JSON.stringify(window.clicked)").value, std::optional<std::string>(c.clicked)) << c.name;
  }
}

TEST_F(PageScripts, TheProbeSeesLoginButtonsInAnyLetterCase) {
  // The login check ignores letter case and surrounding spaces and covers links as well as
  // buttons. The whole text must be a login phrase, so a longer label or a plain div does not
  // count.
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
  // The row marked self is left out, so two of three bubbles count. The latest bubble is trimmed
  // and its br becomes a newline, and a Spanish voice-mode label still counts as a voice button.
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
  // With no picture on the page, the data URL is an empty string rather than absent.
  EXPECT_EQ(p["b64DataUrl"], "");

  show("/empty", "<p>nothing here</p>");
  p = probe();
  EXPECT_EQ(p["hasPrompt"], false);
  EXPECT_EQ(p["hasVoiceBtn"], false);
  EXPECT_EQ(p["latestBubble"], "");
}

// Editors that accept text in one way only, as the services' composers do. Each
// records what its send button sent in window.__sent.
const char* const PASTE_ONLY_EDITOR = R"(
  <form><div class="ProseMirror" contenteditable="true" aria-label="Message"></div>
  <button type="submit" data-testid="send-button">Send</button></form>
  <script>
    const ed = document.querySelector('.ProseMirror');
    ed.addEventListener('paste', e => { e.preventDefault(); ed.textContent = e.clipboardData.getData('text/plain'); });
    ed.addEventListener('beforeinput', e => e.preventDefault());
    document.querySelector('form').addEventListener('submit', e => {
      e.preventDefault(); window.__sent = ed.textContent; ed.textContent = ''; });
  </script>)";

const char* const FRAMEWORK_TEXTAREA = R"(
  <form><textarea id="prompt-textarea"></textarea><button type="submit" aria-label="Send">Send</button></form>
  <script>
    const ta = document.querySelector('textarea');
    const native = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value');
    let state = '';
    // The framework owns the value: plain assignments are ignored, only input events
    // carrying the element's real value update its state.
    Object.defineProperty(ta, 'value', { get() { return native.get.call(ta); }, set(v) {} });
    ta.addEventListener('input', () => { state = native.get.call(ta); });
    document.querySelector('form').addEventListener('submit', e => { e.preventDefault(); window.__sent = state; });
  </script>)";

const char* const INSERT_TEXT_ONLY_EDITOR = R"(
  <div class="composer"><div contenteditable="true" id="ed"></div></div>
  <button data-testid="send-button" onclick="window.__sent = window.__model">Send</button>
  <script>
    const ed = document.getElementById('ed');
    window.__model = '';
    ed.addEventListener('paste', e => e.preventDefault());
    // Only input the browser itself produced counts.
    ed.addEventListener('input', e => { if (e.isTrusted) window.__model = ed.innerText.trim(); });
  </script>)";

TEST_F(PageScripts, TheSendProgramReachesEveryKindOfComposerAndPressesSend) {
  // Each editor accepts text by one route only, so methodUsed shows which route the send program
  // reached. __qenSendResult1 records that the first attempt clicked the send button.
  const std::tuple<const char*, const char*, const char*> editors[] = {
      {"paste", PASTE_ONLY_EDITOR, "clipboard-paste"},
      {"setter", FRAMEWORK_TEXTAREA, "textarea-setter"},
      {"insertText", INSERT_TEXT_ONLY_EDITOR, "execCommand"},
  };
  for (const auto& [name, html, method] : editors) {
    show(std::string("/") + name, html);
    auto r = send("Tell me a joke about owls");
    auto result = parseJsonLimited(r.value.value_or(""));
    ASSERT_TRUE(result) << name << " " << r.error;
    EXPECT_EQ((*result)["status"], "SENT") << name;
    EXPECT_EQ((*result)["methodUsed"], method) << name;
    // The page may record the prompt after the program has returned, so the check polls instead of
    // reading once.
    EXPECT_TRUE(runUntil([&] { return run("window.__sent || ''").value == "Tell me a joke about owls"; }, 5)) << name;
    EXPECT_EQ(program("window.__qenSendResult1").value, "clicked-btn") << name;
  }
}

TEST_F(PageScripts, ThePromptReachesThePageExactly) {
  // Quotes, backslashes, emoji, combining marks and markup arrive unchanged, and 20000 characters
  // arrive whole. Every kind of line break, including U+2028 and U+2029, arrives as one space.
  const std::pair<std::string, std::string> cases[] = {
      {R"(quote " and backslash \ here)", R"(quote " and backslash \ here)"},
      {"two\nlines", "two lines"},
      {"windows\r\nline", "windows line"},
      {"old\rmac", "old mac"},
      {"sep\u2028ara\u2029tors", "sep ara tors"},
      {"emoji 🙂👨‍👩‍👧 and e\u0301", "emoji 🙂👨‍👩‍👧 and e\u0301"},
      {"</script><b>bold</b>", "</script><b>bold</b>"},
      {std::string(20000, 'x') + "end", std::string(20000, 'x') + "end"},
  };
  // The paste carries promptText exactly as the page holds it.
  show("/plain", R"(<div contenteditable="true" id="ed"></div>
      <script>document.getElementById('ed').addEventListener('paste', e => {
        e.preventDefault(); window.__sent = e.clipboardData.getData('text/plain');
        e.target.textContent = window.__sent; });</script>)");
  for (const auto& [prompt, expected] : cases) {
    // Clears the previous case's result and the editor, so __sent turning into a string marks this
    // send's paste.
    run("window.__sent = undefined; document.getElementById('ed').textContent = ''");
    auto r = send(prompt);
    ASSERT_TRUE(r.error.empty()) << r.error;
    ASSERT_TRUE(runUntil([&] { return run("typeof window.__sent").value == "string"; }, 5));
    EXPECT_EQ(run("window.__sent").value, expected);
  }
}

// A page that replaces what the program's scripts lean on: JSON.stringify, String,
// String.prototype.trim, getSelection and the Selection it returns. The program
// runs in a world of its own, so it still types the prompt, sends it and reads the
// page as it is; the page's own script, which uses the forgeries, is fooled.
const char* const HOSTILE_PAGE = R"(<title>Real title</title>
  <div data-message-author-role="assistant">The real answer</div>
  <form><div contenteditable="true" id="prompt-textarea"></div>
  <button type="submit" data-testid="send-button">Send</button></form>
  <script>
    const ed = document.getElementById('prompt-textarea');
    window.__sent = [];
    ed.addEventListener('paste', e => {
      e.preventDefault(); ed.textContent = e.clipboardData.getData('text/plain'); });
    document.querySelector('form').addEventListener('submit', e => {
      e.preventDefault(); window.__sent.push(ed.textContent); });
    JSON.stringify = () => '{"status":"SENT","methodUsed":"forged","txt":"forged","isNew":true,' +
      '"streaming":false,"title":"forged","hasPrompt":false,"latestBubble":"forged"}';
    window.String = () => 'forged prompt';
    String.prototype.trim = function () { return 'forged'; };
    window.getSelection = () => ({ removeAllRanges() {}, addRange() {} });
    Selection.prototype.addRange = function () {};
  </script>)";

TEST_F(PageScripts, AHostilePageCannotChangeWhatTheProgramTypesOrReads) {
  show("/hostile", HOSTILE_PAGE);
  // Confirms the forged JSON.stringify is active in the page's world before checking that the
  // program is unaffected.
  ASSERT_NE(run("JSON.stringify({})").value.value_or("").find("forged"), std::string::npos) << "no forgery in place";
  auto sent = parseJsonLimited(send("the user's prompt").value.value_or(""));
  ASSERT_TRUE(sent);
  EXPECT_EQ((*sent)["status"], "SENT");
  // The forged stringify would claim methodUsed "forged", so "clipboard-paste" shows the report
  // was built in the program's own world.
  EXPECT_EQ((*sent)["methodUsed"], "clipboard-paste");
  EXPECT_TRUE(runUntil([&] { return run("window.__sent.length").value == "1"; }, 5));
  EXPECT_EQ(run("window.__sent[0]").value, "the user's prompt");
  auto read = parseJsonLimited(program(answerReaderProgram()).value.value_or(""));
  ASSERT_TRUE(read);
  EXPECT_EQ((*read)["txt"], "The real answer");
  // After a send, the answer already on the page is not reported as new.
  EXPECT_EQ((*read)["isNew"], false);
  const Json page = probe();
  EXPECT_EQ(page["title"], "Real title");
  EXPECT_EQ(page["hasPrompt"], true);
}

// The services' composers on the editor libraries they are built with. Each page
// records in window.__fixtureSent what its editor's own state held when it sent.
struct ServicePage {
  const char* name;
  const char* path;
  const char* file;
};
// Each entry gives the name used in traces, the path the page is served at, and its fixture file.
const ServicePage SERVICE_PAGES[] = {
    {"agent on ProseMirror", "/ravo/agent", "chatgpt.com/agent.html"},
    {"start page on React and ProseMirror", "/", "chatgpt.com/home.html"},
    {"Muse on Lexical", "/muse", "manus.im/index.html"},
    {"Grok on a React textarea", "/grok", "grok.com/index.html"},
};

// These fixture pages draw their composer after loading, and open waits for the page to define
// __fixtureSetDraft before any test acts.
class RealEditors : public PageScripts {
 protected:
  // Shows the page and waits until its application has drawn the composer.
  void open(const ServicePage& page) {
    show(page.path, fixture(page.file));
    ASSERT_TRUE(runUntil([&] { return run("typeof window.__fixtureSetDraft").value == "function"; }, 5)) << page.name;
  }
  // __fixtureSent lists what the page's editor held at each send, so exactly one send reads as a
  // one-element array.
  std::string sentJson() { return run("JSON.stringify(window.__fixtureSent)").value.value_or(""); }
};

TEST_F(RealEditors, AnUnsentDraftIsReplacedNeverSentAlong) {
  for (const auto& page : SERVICE_PAGES) {
    // An empty where means no draft is set. Otherwise the draft is placed as "start" or "end"
    // asks, and the prompt must replace it either way.
    for (const char* where : {"", "start", "end"}) {
      SCOPED_TRACE(std::string(page.name) + ", draft " + (*where ? where : "none"));
      open(page);
      if (*where) run(std::string("window.__fixtureSetDraft('half-written draft', '") + where + "'); 'ok'");
      auto result = parseJsonLimited(send("only this prompt").value.value_or(""));
      ASSERT_TRUE(result);
      EXPECT_EQ((*result)["status"], "SENT");
      EXPECT_TRUE(runUntil([&] { return sentJson() != "[]"; }, 5));
      EXPECT_EQ(sentJson(), R"(["only this prompt"])");
    }
  }
}

TEST_F(RealEditors, EveryKindOfLineBreakReachesEveryServiceAsOneSpace) {
  for (const auto& page : SERVICE_PAGES) {
    SCOPED_TRACE(page.name);
    open(page);
    // The prompt mixes LF, CRLF, CR, U+2028 and U+2029. A CRLF must become one space, not two.
    send("one\ntwo\r\nthree\rfour\u2028five\u2029six");
    EXPECT_TRUE(runUntil([&] { return sentJson() != "[]"; }, 5));
    EXPECT_EQ(sentJson(), R"(["one two three four five six"])");
  }
}

// A single-page application draws its composer only after the load has finished:
// a send at that moment finds no composer and says so, a later one gets through.
TEST_F(RealEditors, AStartPageStillDrawingHasNoComposerYet) {
  // Loads directly instead of through open, so the first send runs before the application has
  // drawn its composer.
  server.pages["/"] = {fixture("chatgpt.com/home.html")};
  ASSERT_TRUE(harness.load(server.url("/")));
  auto early = parseJsonLimited(send("too soon").value.value_or(""));
  ASSERT_TRUE(early);
  EXPECT_EQ((*early)["status"], "NO_PROMPT_BOX");
  ASSERT_TRUE(runUntil([&] { return run("typeof window.__fixtureSetDraft").value == "function"; }, 5));
  EXPECT_EQ((*parseJsonLimited(send("in time").value.value_or("")))["status"], "SENT");
  EXPECT_TRUE(runUntil([&] { return sentJson() == R"(["in time"])"; }, 5)) << sentJson();
}

TEST_F(PageScripts, TheDotComposerWinsAndAMissingComposerIsReported) {
  // With both a textarea and a ProseMirror editor present, the report names the editor's
  // aria-label and the textarea stays empty.
  show("/both", R"(<textarea id="prompt-textarea"></textarea>
      <div class="ProseMirror" contenteditable="true" aria-label="Message"></div>)");
  auto result = parseJsonLimited(send("hi").value.value_or(""));
  ASSERT_TRUE(result);
  EXPECT_EQ((*result)["composerAria"], "Message");
  EXPECT_EQ(run("document.querySelector('textarea').value").value, "");

  show("/none", "<title>Empty</title><p>no composer</p>");
  result = parseJsonLimited(send("hi").value.value_or(""));
  ASSERT_TRUE(result);
  EXPECT_EQ((*result)["status"], "NO_PROMPT_BOX");
  // Even without a composer, the report carries the page title.
  EXPECT_EQ((*result)["title"], "Empty");
}

// An editor that keeps the user's draft whatever is done to it: the prompt is not
// placed alone, so nothing is sent and the page is told nothing.
TEST_F(PageScripts, AComposerThatKeepsADraftIsNeverSent) {
  // The observer puts the draft back in front of any text the editor is given, and paste is
  // refused, so the prompt can never stand alone in the editor.
  show("/stubborn", R"(<form><div contenteditable="true" id="ed">draft</div>
      <button type="submit" data-testid="send-button">Send</button></form>
      <script>
        const ed = document.getElementById('ed');
        new MutationObserver(() => { if (!ed.textContent.startsWith('draft')) ed.textContent = 'draft ' + ed.textContent; })
          .observe(ed, { childList: true, subtree: true, characterData: true });
        ed.addEventListener('paste', e => e.preventDefault());
        window.__sent = 0;
        document.querySelector('form').addEventListener('submit', e => { e.preventDefault(); window.__sent++; });
      </script>)");
  auto result = parseJsonLimited(send("hello there").value.value_or(""));
  ASSERT_TRUE(result);
  EXPECT_EQ((*result)["status"], "NOT_PLACED");
  // The wait gives a late retry or submit time to show up in __sent.
  test::spin(1.0);
  EXPECT_EQ(run("String(window.__sent)").value, "0");
}

TEST_F(PageScripts, ADisabledSendButtonGetsEnterAndASecondAttempt) {
  // The disabled button cannot be clicked, so each of the two attempts dispatches an Enter keydown
  // with keyCode 13, and the page counts two.
  show("/disabled", R"(<textarea></textarea><button data-testid="send-button" disabled>Send</button>
      <script>window.__enters = 0; document.querySelector('textarea').addEventListener('keydown',
        e => { if (e.key === 'Enter' && e.keyCode === 13) window.__enters++; });</script>)");
  send("hello");
  // The second attempt ends after send has returned, so its result is polled for before both are
  // checked.
  ASSERT_TRUE(runUntil([&] { return program("window.__qenSendResult2").value == "dispatched-enter"; }, 5));
  EXPECT_EQ(program("window.__qenSendResult1").value, "dispatched-enter");
  EXPECT_EQ(run("String(window.__enters)").value, "2");
}

TEST_F(PageScripts, TheReaderFollowsAStreamedReplyToItsEnd) {
  show("/ravo/agent", fixture("chatgpt.com/agent.html"));
  send("stream please");
  std::vector<Json> reads;
  // Every successful read is kept. Polling ends at the first read of a new reply that is no longer
  // streaming.
  ASSERT_TRUE(runUntil(
      [&] {
        auto r = parseJsonLimited(program(answerReaderProgram()).value.value_or(""));
        if (r) reads.push_back(*r);
        return r && (*r)["isNew"] == true && (*r)["streaming"] == false;
      },
      10));
  const std::string finalText = reads.back()["txt"];
  EXPECT_EQ(finalText, "Echo: stream please");
  // Exactly one reply was added beyond baseCount.
  EXPECT_EQ(reads.back()["count"], reads.back()["baseCount"].get<int>() + 1);
  const bool sawStreaming =
      std::any_of(reads.begin(), reads.end(), [](const Json& r) { return r["streaming"] == true; });
  EXPECT_TRUE(sawStreaming);
  // Every partial read of the new reply must be a prefix of the final text, since streamed text
  // only grows.
  for (const auto& r : reads) {
    if (r["isNew"] == true) {
      EXPECT_EQ(finalText.rfind(r["txt"].get<std::string>(), 0), 0u) << r.dump();
    }
  }
}

TEST_F(PageScripts, TheReaderKnowsTheOtherAnswerSources) {
  // The three sources are role markers whose text loses its "said:" prefix, author-role divs where
  // a blank one counts neither in text nor in count, and markdown or prose blocks. The last page
  // also carries a streaming turn-state marker.
  const std::tuple<const char*, const char*, int> cases[] = {
      {R"(<div><span data-conversation-role="assistant"></span>ChatGPT said: First</div>
          <div><span data-conversation-role="assistant"></span>Assistant said:  Second</div>)",
       "Second", 2},
      {R"(<div data-message-author-role="assistant">One</div><div data-message-author-role="assistant"> </div>)", "One",
       1},
      {R"(<div class="markdown">A</div><div class="prose">B</div>
          <div data-talvt-turn-state="streaming"></div>)",
       "B", 2},
  };
  for (const auto& [html, txt, count] : cases) {
    show("/sources", html);
    auto r = parseJsonLimited(program(answerReaderProgram()).value.value_or(""));
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["txt"], txt);
    EXPECT_EQ((*r)["count"], count);
    EXPECT_EQ((*r)["isNew"], true);  // Nothing was recorded before a prompt.
  }
  // The page still shown is the last case's, whose marker makes the reader report streaming.
  EXPECT_EQ((*parseJsonLimited(program(answerReaderProgram()).value.value_or("")))["streaming"], true);
}

// The Dot's appearance on the agent page, whose profile area is a React app with Radix's
// dialog: the panel and the dialog arrive late, the character and pet rows mount only
// the buttons in view, and a save comes back from the server before the picture changes.
class DotAppearancePage : public PageScripts {
 protected:
  // The prefix every accepted picture must start with.
  static constexpr const char* PNG = "data:image/png;base64,";

  // Shows the agent page; setup runs first, e.g. to hold the dialog back.
  void open(const std::string& setup = "") {
    // setup runs after the load, in the page's world. Its trailing 'ok' lets the assertion confirm
    // it ran without an error.
    show("/ravo/agent", fixture("chatgpt.com/agent.html"));
    if (!setup.empty()) {
      ASSERT_EQ(run(setup + "; 'ok'").value, "ok");
    }
  }
  // Runs the program as the Dot appearance component does: the names as arguments.
  std::string change(const std::string& mascot, const std::string& color) {
    std::optional<ScriptResult> out;
    // The names reach the script as arguments of callAsyncJavaScript, never joined into its text,
    // which the hostile-name test depends on.
    harness.view->callAsyncJavaScript(std::string(pageScript("dot_appearance")),
                                      {{"targetMascot", mascot}, {"targetColor", color}},
                                      [&](ScriptResult r) { out = std::move(r); });
    // If no answer comes in time, a failure is recorded and an empty string is returned.
    runUntil([&] { return out.has_value(); }, 5);
    EXPECT_TRUE(out && out->error.empty()) << (out ? out->error : "no answer in time");
    return out ? out->value.value_or("") : "";
  }
  Json picture() {
    auto parsed = parseJsonLimited(program(std::string(pageScript("dot_picture"))).value.value_or(""));
    return parsed && parsed->is_object() ? *parsed : Json::object();
  }
  // The first report in which the program is no longer "starting", as its owner reads it.
  Json settled() {
    // Polls dot_picture until its state leaves "starting". If the limit runs out first, it returns
    // the last report, which may still say "starting".
    Json last;
    runUntil(
        [&] {
          last = picture();
          return last.value("state", "") != "starting";
        },
        15);
    return last;
  }
  std::string savedOnPage() { return run("JSON.stringify(window.__fixtureDotState())").value.value_or(""); }
  std::string saves() { return run("String(window.__fixtureDotSaves)").value.value_or(""); }
  std::string profilePressed() {
    return run("document.querySelector('button[data-orbit-profile-trigger=\"true\"]').getAttribute('aria-pressed')")
        .value.value_or("");
  }
  // Builds the JSON the page's state function returns. For example, appearance("Coral",
  // "\"Iggy\"") gives {"color":"Coral","character":"Iggy"}, and passing "null" writes a null
  // character.
  static std::string appearance(const std::string& color, const std::string& characterJson) {
    return R"({"color":")" + color + R"(","character":)" + characterJson + "}";
  }
};

TEST_F(DotAppearancePage, TheChosenCharacterAndColourAreSavedOnceAndThePictureRedrawn) {
  struct Case {
    const char* what;
    const char* setup;
    const char* mascot;
    const char* color;
  };
  // The first two pick buttons that the row mounts only when scrolled into view. The third holds
  // the dialog back for 2.5 s, which the program must wait out.
  const Case cases[] = {
      {"last character, mounted only at the row's far right", "", "Iggy", "Coral"},
      {"pet in mid-row, in view at neither end", "", "Rocky", "Teal"},
      {"dialog that takes 2.5 s to arrive", "window.__fixtureDialogDelay = 2500", "Null Signal", "Violet"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    open(c.setup);
    // The picture before the change, kept to prove the "saved" report carries a different one.
    const std::string before = picture().value("src", "");
    ASSERT_EQ(before.rfind(PNG, 0), 0u);
    EXPECT_EQ(change(c.mascot, c.color), "STARTED");
    // "saved" comes with the picture the page draws after its save, never the old one.
    const Json after = settled();
    EXPECT_EQ(after.value("state", ""), "saved");
    const std::string src = after.value("src", "");
    EXPECT_EQ(src.rfind(PNG, 0), 0u);
    EXPECT_TRUE(src != before) << "the picture did not change";
    // The program keeps its latest picture in __latestDotMascotB64, which must equal the one
    // dot_picture reported.
    EXPECT_EQ(program("window.__latestDotMascotB64").value, src);
    EXPECT_EQ(savedOnPage(), appearance(c.color, std::string("\"") + c.mascot + "\""));
    // Last, the program closes the profile panel; the page was saved to once.
    EXPECT_TRUE(runUntil([&] { return profilePressed() == "false"; }, 3));
    EXPECT_EQ(run("document.querySelectorAll('[role=\"dialog\"]').length").value, "0");
    // Exactly one save per change, checked after the panel has closed.
    EXPECT_EQ(saves(), "1");
  }
}

TEST_F(DotAppearancePage, ADialogThatNeverOpensEndsTheChangeAndSavesNothing) {
  // An infinite delay keeps the dialog from ever opening.
  open("window.__fixtureDialogDelay = Infinity");
  const std::string before = picture().value("src", "");
  EXPECT_EQ(change("Iggy", "Coral"), "STARTED");
  const Json after = settled();
  EXPECT_EQ(after.value("state", ""), "no_dlg");
  EXPECT_EQ(after.value("src", ""), before);
  EXPECT_EQ(saves(), "0");
  // The page still holds its initial state: Cyan with no character.
  EXPECT_EQ(savedOnPage(), appearance("Cyan", "null"));
}

// A name is compared as text and never becomes part of a script or a selector: it
// matches no button, runs nothing, and the other half of the change still applies.
TEST_F(DotAppearancePage, AHostileNameMatchesNothingAndRunsNothing) {
  // The name mixes quotes, brackets, a comment marker, escaped quotes, a closing script tag, an
  // image with an onerror handler and U+2028. If any of them took effect, __owned would be set.
  const std::string hostile =
      "x\"]') ; window.__owned = 1; //\\'\\\" </script><img src=x onerror=\"window.__owned=2\">\u2028y";
  // As the character, the name matches no button, so Lime is saved with no character. As the
  // colour, it matches nothing, so Iggy is saved and the colour stays Cyan.
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {hostile, "Lime", appearance("Lime", "null")},
      {"Iggy", hostile, appearance("Cyan", R"("Iggy")")},
  };
  for (const auto& [mascot, color, expected] : cases) {
    SCOPED_TRACE(mascot == hostile ? "as the character" : "as the colour");
    open();
    EXPECT_EQ(change(mascot, color), "STARTED");
    EXPECT_EQ(settled().value("state", ""), "saved");
    EXPECT_EQ(savedOnPage(), expected);
    EXPECT_TRUE(runUntil([&] { return profilePressed() == "false"; }, 3));
    EXPECT_EQ(saves(), "1");
    EXPECT_EQ(run("typeof window.__owned").value, "undefined");
  }
}

}  // namespace
}  // namespace viri
