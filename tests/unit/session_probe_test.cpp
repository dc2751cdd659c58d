/*
 * Tests the store's probe of the web session with a fake web view. Each probe fetches cookies,
 * runs the session_probe page script, and the test answers that script with a made-up description
 * of the page. The cases cover how cookies and page flags combine into a verdict and an account
 * identity, what is saved to the configuration, the baseline for agent messages, how often a
 * sleeping or unchanged page is read, developer request files in devDir, and the private debug
 * log.
 */
#include <gtest/gtest.h>

#include "store_fixture.h"
#include "websession/page_scripts.h"

namespace viri {
namespace {

using test::readText;
using test::writeText;

// Builds the JSON the probe script would return for a logged-in agent page: prompt box present, no
// login button, no messages. edit changes single fields for a test.
Json page(std::function<void(Json&)> edit = {}) {
  Json p = {{"host", "chatgpt.com"}, {"path", "/ravo/aaa~1"}, {"title", "Vantrel"},   {"hasDotComposer", true},
            {"hasPrompt", true},     {"hasVoiceBtn", false},  {"hasLoginBtn", false}, {"bubbleCount", 0},
            {"latestBubble", ""},    {"b64DataUrl", ""}};
  if (edit) edit(p);
  return p;
}

class SessionProbe : public test::StoreFixture {
 protected:
  // The fake view gets a page address, which the probe logs and from which it learns the agent's
  // address.
  void SetUp() override {
    startAndSettle();
    view().currentURL = "https://chatgpt.com/ravo/aaa~1";
    // A picture is already shown, so the probe asks for none (see the Dot tests).
    store->liveDotMascotImage.set(DotMascotImage{"png", 1, 1});
  }

  // Runs one probe and answers its page script with `result`.
  void probe(const std::optional<std::string>& result, const std::string& error = "") {
    // Counts evaluated scripts first so it can require exactly one new one, the session_probe
    // script. runUntilIdle is needed because that script runs only after the cookie fetch
    // finishes. answerScript then answers it with result, or with error when result is empty.
    const auto before = view().evaluated.size();
    store->probeRealSession();
    scheduler->runUntilIdle();  // The cookies arrive.
    ASSERT_EQ(view().evaluated.size(), before + 1);
    ASSERT_EQ(view().evaluated.back(), pageScript("session_probe"));
    ASSERT_TRUE(view().answerScript(std::string(pageScript("session_probe")), {result, error}));
  }
  void probePage(const Json& result) { probe(std::optional<std::string>(result.dump())); }

  // Reads back the JSON the store writes to webview-debug.json.
  Json debugLog() { return Json::parse(readText(devDir / "webview-debug.json")); }
  // Each true from lastSavedFlash while action runs counts as one save. The subscription lives
  // only for this call.
  int countSaves(const std::function<void()>& action) {
    int saves = 0;
    auto sub = store->lastSavedFlash.observe([&](bool on) { saves += on ? 1 : 0; });
    action();
    return saves;
  }
};

TEST_F(SessionProbe, ALoggedInAgentPageIsVerifiedAndTheAccountSavedOnce) {
  // Of these two cookies, only the first belongs to the service, so the log below counts 1.
  view().cookies = {{"__Secure-next-auth.session-token", ".chatgpt.com"}, {"sso", ".grok.com"}};
  // Three identical probes must cause only two saves in all; a repeated identical reading saves
  // nothing.
  const int saves = countSaves([&] {
    for (int i = 0; i < 3; ++i) probePage(page());
  });
  EXPECT_TRUE(store->realConnectionVerified.get());
  const std::string identity = l10n.t("diag.dotActive", {{"agent", "Vantrel"}});
  EXPECT_EQ(store->verifiedAccountIdentity.get(), identity);
  EXPECT_EQ(store->connectionDiagnostic.get(), l10n.t("diag.verified", {{"agent", "Vantrel"}}));
  // The identity is stored under the selected assistant's id, "ravo".
  EXPECT_EQ(store->config->verifiedAccounts, (StringMap{{"ravo", identity}}));
  EXPECT_EQ(saves, 2);  // The agent address once, the account once.
  EXPECT_TRUE(store->domPromptReady.get());

  auto log = debugLog();
  EXPECT_EQ(log["phase"], "probeRealSession");
  EXPECT_EQ(log["cookieCount"], 1);  // The Grok cookie is not the service's.
  EXPECT_EQ(log["authCookie"], "__Secure-next-auth.session-token");
  // The image data is left out of the logged page.
  EXPECT_FALSE(log["dom"].contains("b64DataUrl"));
  EXPECT_EQ(log["url"], "https://chatgpt.com/ravo/aaa~1");
}

TEST_F(SessionProbe, AnIdentityThatChangesOrAnExtraEntryCausesASave) {
  // A wrong identity for "ravo" and an extra entry are both replaced in a single save. Path "/"
  // gives the host-based sessionAt identity instead of dotActive.
  store->config.mutate([](auto& c) { c.verifiedAccounts = {{"ravo", "old"}, {"grokbot", "x"}}; });
  EXPECT_EQ(countSaves([&] { probePage(page([](Json& p) { p["path"] = "/"; })); }), 1);
  EXPECT_EQ(store->config->verifiedAccounts.size(), 1u);
  EXPECT_EQ(store->config->verifiedAccounts.at("ravo"), l10n.t("diag.sessionAt", {{"host", "chatgpt.com"}}));
}

// cookies and result describe one probe; an empty result means the script failed. identityKey
// picks which identity text is expected when verified.
struct VerdictCase {
  const char* name;
  std::vector<Cookie> cookies;
  std::optional<std::string> result;
  bool verified;
  std::string identityKey;
};

class Verdict : public SessionProbe, public ::testing::WithParamInterface<VerdictCase> {};

TEST_P(Verdict, CombinesCookiesAndThePage) {
  view().cookies = GetParam().cookies;
  probe(GetParam().result);
  EXPECT_EQ(store->realConnectionVerified.get(), GetParam().verified);
  if (GetParam().verified) {
    EXPECT_EQ(store->verifiedAccountIdentity.get().empty(), false);
    const std::string expected = GetParam().identityKey == "diag.dotActive"
                                     ? l10n.t("diag.dotActive", {{"agent", "Vantrel"}})
                                     : l10n.t("diag.sessionAt", {{"host", "chatgpt.com"}});
    EXPECT_EQ(store->verifiedAccountIdentity.get(), expected);
  }
}

// Two cookies on the service's host, enough for a verdict on their own when the page says nothing
// (see CookieWhenScriptFails).
const std::vector<Cookie> AUTH = {{"other", "chatgpt.com"}, {"oai-sc", "chatgpt.com"}};

// A prompt box alone verifies, and a login button overrides cookies. Cookies alone verify when the
// script fails, returns non-JSON or returns fields of the wrong types; in the last case the host
// field is a number and path is "/", and the identity expected is the sessionAt one naming
// chatgpt.com. No prompt and no cookie gives nothing, a cookie on another service's host is
// ignored, and a cookie whose name only contains the matching part is still taken.
INSTANTIATE_TEST_SUITE_P(
    Cases, Verdict,
    ::testing::Values(
        VerdictCase{"PromptWithoutCookie", {}, page().dump(), true, "diag.dotActive"},
        VerdictCase{"LoginButtonBeatsCookie", AUTH, page([](Json& p) { p["hasLoginBtn"] = true; }).dump(), false, ""},
        VerdictCase{"CookieWhenScriptFails", AUTH, std::nullopt, true, "diag.dotActive"},
        VerdictCase{"CookieWithNonJsonResult", AUTH, std::string("NOT JSON"), true, "diag.dotActive"},
        VerdictCase{"CookieWithWrongTypes", AUTH,
                    Json({{"hasPrompt", "yes"}, {"hasLoginBtn", 1}, {"host", 5}, {"path", "/"}}).dump(), true,
                    "diag.sessionAt"},
        VerdictCase{"NothingChangesNothing", {}, page([](Json& p) { p["hasPrompt"] = false; }).dump(), false, ""},
        VerdictCase{"CookieOfAnotherServiceIgnored", {{"sso", "grok.com"}}, std::string("{}"), false, ""},
        VerdictCase{"CookieMatchedBySubstring",
                    {{"my_auth_token_2", ".openai.com"}},
                    std::string("{}"),
                    true,
                    "diag.dotActive"}),
    [](const auto& param) { return std::string(param.param.name); });

// A page that merely lacks a prompt box keeps an earlier verdict. Only a login button withdraws
// it, clears the identity and switches the diagnostic to loginMissing.
TEST_F(SessionProbe, ALaterLoginPageWithdrawsTheVerdictButAnEmptyPageDoesNot) {
  probePage(page());
  ASSERT_TRUE(store->realConnectionVerified.get());
  probePage(page([](Json& p) { p["hasPrompt"] = false; }));
  EXPECT_TRUE(store->realConnectionVerified.get());
  probePage(page([](Json& p) { p["hasLoginBtn"] = true; }));
  EXPECT_FALSE(store->realConnectionVerified.get());
  EXPECT_EQ(store->verifiedAccountIdentity.get(), "");
  EXPECT_EQ(store->connectionDiagnostic.get(), l10n.t("diag.loginMissing", {{"service", "ChatGPT Ravo"}}));
}

// With no page address, and again on about:blank with an empty host, cookies alone give no verdict
// and save no account.
TEST_F(SessionProbe, ACookieAloneGivesNoVerdictBeforeAnyPageHasLoaded) {
  view().currentURL = "";
  view().cookies = AUTH;
  probe(std::nullopt, "no page");
  EXPECT_FALSE(store->realConnectionVerified.get());
  EXPECT_TRUE(store->config->verifiedAccounts.empty());
  view().currentURL = "about:blank";
  probe(std::optional<std::string>(Json({{"host", ""}, {"path", "blank"}}).dump()));
  EXPECT_FALSE(store->realConnectionVerified.get());
}

TEST_F(SessionProbe, HugeResultsCountAsAnEmptyPage) {
  view().cookies = {};
  // 20u << 20 is 20,971,520 characters of image data. Such a result, like the 100,000-deep nested
  // brackets below, is treated as an empty page.
  probe(std::optional<std::string>(page([](Json& p) { p["b64DataUrl"] = std::string(20u << 20, 'A'); }).dump()));
  EXPECT_FALSE(store->realConnectionVerified.get());
  probe(std::optional<std::string>(std::string(100000, '[') + std::string(100000, ']')));
  EXPECT_FALSE(store->domPromptReady.get());
}

TEST_F(SessionProbe, LearnsTheAgentAddressAndNameButNeverFromChatGptOrEmptyTitles) {
  // Reached with a query and a fragment: the agent's address is stored without them.
  view().currentURL = "https://chatgpt.com/ravo/zzz~9?hostile=hang#x";
  // A title of "ChatGPT" is not taken as the agent's name.
  probePage(page([](Json& p) { p["title"] = "ChatGPT"; }));
  view().currentURL = "https://chatgpt.com/ravo/zzz~9?other=1";
  // The same agent with another query is no change.
  EXPECT_EQ(countSaves([&] { probePage(page([](Json& p) { p["title"] = "ChatGPT"; })); }), 0);
  // Both the configuration in memory and the saved file hold the address without query or
  // fragment.
  EXPECT_EQ(store->config->customURLs.at("ravo"), "https://chatgpt.com/ravo/zzz~9");
  EXPECT_EQ(decodeConfig(readText(devFile))->customURLs.at("ravo"), "https://chatgpt.com/ravo/zzz~9");
  EXPECT_EQ(store->config->dotAgentName, "Vantrel");
  probePage(page([](Json& p) { p["title"] = ""; }));
  EXPECT_EQ(store->config->dotAgentName, "Vantrel");
  probePage(page([](Json& p) { p["title"] = "Nova"; }));
  EXPECT_EQ(store->config->dotAgentName, "Nova");
  // The same name again is no change for the views that follow the configuration.
  int announced = 0;
  auto watch = store->config.observe([&](const auto&) { ++announced; });
  probePage(page([](Json& p) { p["title"] = "Nova"; }));
  EXPECT_EQ(announced, 0);
}

// The first agent message becomes the baseline. A later different one becomes the last observed,
// and an empty one leaves it unchanged.
TEST_F(SessionProbe, TheFirstAgentMessageIsABaselineAndOnlyNewOnesArePresented) {
  probePage(page([](Json& p) { p["latestBubble"] = "hello"; }));
  EXPECT_TRUE(store->hasInitializedBubbleBaseline());
  EXPECT_EQ(store->lastObservedBubbleText(), "hello");
  probePage(page([](Json& p) { p["latestBubble"] = "news"; }));
  EXPECT_EQ(store->lastObservedBubbleText(), "news");
  probePage(page([](Json& p) { p["latestBubble"] = ""; }));
  EXPECT_EQ(store->lastObservedBubbleText(), "news");
}

TEST_F(SessionProbe, ASleepingMascotsPageIsReadEveryTenthTimeItsRequestFilesEveryTimeAndAllAtOnceOnWaking) {
  auto probes = [&] {
    return std::count(view().evaluated.begin(), view().evaluated.end(), std::string(pageScript("session_probe")));
  };
  const auto start = probes();
  // Awake, one reading per 3 s tick: 30 s gives 10.
  scheduler->advanceBy(30.0);
  EXPECT_EQ(probes(), start + 10);

  store->mascotAwake.set(false);
  const auto asleep = probes();
  // Asleep, ticks 1 to ASLEEP_PROBE_EVERY - 1 send only LIVENESS_PING, and the
  // ASLEEP_PROBE_EVERY-th tick reads the page.
  for (int tick = 1; tick < viri::SessionProbe::ASLEEP_PROBE_EVERY; ++tick) {
    const auto before = view().evaluated.size();
    scheduler->advanceBy(3.0);
    // The page is still asked something, so that a hung one is noticed.
    ASSERT_EQ(view().evaluated.size(), before + 1);
    EXPECT_EQ(view().evaluated.back(), viri::SessionProbe::LIVENESS_PING);
  }
  EXPECT_EQ(probes(), asleep);
  scheduler->advanceBy(3.0);
  EXPECT_EQ(probes(), asleep + 1);
  // A request file is handled on the very next sleeping tick, even one that reads nothing: its
  // script is second to last, followed by the ping.
  writeText(devDir / "eval-debug.js", "document.title");
  scheduler->advanceBy(3.0);
  EXPECT_FALSE(std::filesystem::exists(devDir / "eval-debug.js"));
  EXPECT_EQ(view().evaluated[view().evaluated.size() - 2], "document.title");
  EXPECT_EQ(probes(), asleep + 1);

  // Waking reads the page at once, without waiting for a tick.
  store->mascotAwake.set(true);
  scheduler->runUntilIdle();
  EXPECT_EQ(probes(), asleep + 2);
  scheduler->advanceBy(3.0);
  EXPECT_EQ(probes(), asleep + 3);
}

// Between readings a tick only asks the page whether it changed; an unchanged page
// is judged again from the last reading, so the state still follows the settings.
TEST_F(SessionProbe, AnUnchangedPageIsJudgedAgainAndReadOnlyWhenItOrItsCookiesOrItsAddressChange) {
  const std::string reading(pageScript("session_probe"));
  const std::string changed(pageScript("page_changed"));
  view().cookies = AUTH;
  // Earlier ticks' readings, still waiting, are answered too, so the last one counts.
  while (view().answerScript(reading, {page().dump(), ""})) {
  }
  probePage(page());
  ASSERT_TRUE(store->realConnectionVerified.get());
  // One tick, whose question `changed` is answered with `answer` when given.
  auto tick = [&](std::optional<std::string> answer) {
    const auto before = view().evaluated.size();
    scheduler->advanceBy(3.0);
    // Leaves the question pending when nothing was sent, when the last script was a full reading
    // rather than the page_changed question, or when no answer is given.
    if (view().evaluated.size() == before || view().evaluated.back() != changed || !answer) return;
    ASSERT_TRUE(view().answerScript(changed, {answer, ""}));
    scheduler->runUntilIdle();
  };
  auto readings = [&] { return std::count(view().evaluated.begin(), view().evaluated.end(), reading); };

  auto start = readings();
  // The accounts are cleared and the page answers "0", unchanged. No reading follows, yet the
  // account is stored again, because the last reading is judged anew.
  store->config.mutate([](LocalVirirodadConfig& c) { c.verifiedAccounts.clear(); });
  tick("0");
  EXPECT_EQ(view().evaluated.back(), changed);
  EXPECT_EQ(readings(), start);
  EXPECT_EQ(store->config->verifiedAccounts.size(), 1U) << "the last reading was not judged again";

  struct Case {
    const char* name;
    std::function<void()> before;
    std::optional<std::string> answer;
  };
  // "1" means the document changed. Each case must cause exactly one reading on its tick, and
  // after that reading is answered, the next quiet tick reads nothing.
  const Case cases[] = {
      {"the document changed", [] {}, "1"},
      {"the question failed", [] {}, std::nullopt},
      {"a cookie changed", [&] { view().cookiesChanged.emit(); }, "0"},
      {"another address", [&] { view().currentURL = "https://chatgpt.com/ravo/bbb~2"; }, "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start = readings();
    c.before();
    tick(c.answer);
    // For the failing question, the pending page_changed script is answered here with an error.
    if (!c.answer) {
      ASSERT_TRUE(view().answerScript(changed, {std::nullopt, "script failed"}));
    }
    scheduler->runUntilIdle();
    EXPECT_EQ(readings(), start + 1);
    ASSERT_TRUE(view().answerScript(reading, {page().dump(), ""}));
    tick("0");
    EXPECT_EQ(readings(), start + 1);
  }

  // However quiet the page, it is read again at least every so many ticks.
  tick("1");
  ASSERT_TRUE(view().answerScript(reading, {page().dump(), ""}));
  start = readings();
  // After a reading, REREAD_EVERY - 1 quiet ticks read nothing and the next tick reads the page.
  for (int i = 1; i < viri::SessionProbe::REREAD_EVERY; ++i) tick("0");
  EXPECT_EQ(readings(), start);
  tick("0");
  EXPECT_EQ(readings(), start + 1);
}

class DeveloperRequests : public SessionProbe {};

// The request file is removed and its script runs just before the probe script. The answer is
// written to eval-output.json as result and error, and the next answer goes to the probe, which
// goes on.
TEST_F(DeveloperRequests, EvalDebugIsEvaluatedAndItsOutcomeWritten) {
  writeText(devDir / "eval-debug.js", "document.title");
  store->probeRealSession();
  scheduler->runUntilIdle();
  EXPECT_FALSE(std::filesystem::exists(devDir / "eval-debug.js"));
  ASSERT_GE(view().evaluated.size(), 2u);
  EXPECT_EQ(view().evaluated[view().evaluated.size() - 2], "document.title");
  view().answerScript({std::string("Dot"), ""});
  EXPECT_EQ(Json::parse(readText(devDir / "eval-output.json")), (Json{{"result", "Dot"}, {"error", ""}}));
  view().answerScript({});  // The probe went on.

  writeText(devDir / "eval-debug.js", "throw 1");
  store->probeRealSession();
  scheduler->runUntilIdle();
  view().answerScript({std::nullopt, "boom"});
  EXPECT_EQ(Json::parse(readText(devDir / "eval-output.json")), (Json{{"result", ""}, {"error", "boom"}}));
}

TEST_F(DeveloperRequests, UnusableFilesStayInPlaceAndAreSkipped) {
  // Each file is unusable: an empty script, bytes that are not text, a field of the wrong type, a
  // non-object, an object without the expected key, a blank prompt, and a 5u << 20 = 5,242,880
  // byte script. After each probe only the probe script has run, the file stays, the assistant is
  // unchanged, and the file is removed before the next one.
  const std::pair<const char*, std::string> files[] = {
      {"eval-debug.js", ""},
      {"eval-debug.js", std::string("\xff\xfe\x00\x01", 4)},
      {"watch-appearance.json", "{\"mascotName\": 3}"},
      {"account-select.json", "[\"grokbot\"]"},
      {"account-select.json", "{\"other\": \"x\"}"},
      {"test-prompt.txt", "  \n\t\u2028 "},
      {"test-prompt.txt", std::string("\xc3\x28", 2)},
      {"eval-debug.js", std::string(5u << 20, 'x')},
  };
  for (const auto& [name, content] : files) {
    writeText(devDir / name, content);
    const auto before = view().evaluated.size();
    probePage(page());
    EXPECT_EQ(view().evaluated.size(), before + 1) << name;
    EXPECT_TRUE(std::filesystem::exists(devDir / name)) << name;
    EXPECT_EQ(store->config->selectedAssistantId, "ravo");
    std::filesystem::remove(devDir / name);
  }
}

TEST_F(DeveloperRequests, AccountSelectSwitchesAndEndsTheProbeUnlessItNamesTheCurrentOne) {
  // Naming the assistant already selected consumes the file, and the probe still runs.
  writeText(devDir / "account-select.json", R"({"assistantId": "ravo"})");
  probePage(page());  // The cookie check and page script still run.
  EXPECT_FALSE(std::filesystem::exists(devDir / "account-select.json"));

  // Naming another assistant switches to it and ends the probe, with no script evaluated.
  writeText(devDir / "account-select.json", R"({"assistantId": "grokbot"})");
  const auto before = view().evaluated.size();
  store->probeRealSession();
  EXPECT_EQ(view().evaluated.size(), before);
  EXPECT_EQ(store->config->selectedAssistantId, "grokbot");
  EXPECT_FALSE(std::filesystem::exists(devDir / "account-select.json"));
}

TEST_F(DeveloperRequests, AWatchAppearanceColourIsStoredAndSaved) {
  // The colour is saved to the config file, then set in the page by the dot_appearance script with
  // targetMascot "orb" and the colour, before the probe script runs.
  writeText(devDir / "watch-appearance.json", R"({"colorName": "Lime", "mascotName": ""})");
  const auto before = view().evaluated.size();
  store->probeRealSession();
  scheduler->runUntilIdle();
  EXPECT_FALSE(std::filesystem::exists(devDir / "watch-appearance.json"));
  EXPECT_EQ(decodeConfig(readText(devFile))->selectedDotColor, "Lime");
  // The colour is applied in the page, and the probe goes on.
  ASSERT_EQ(view().evaluated.size(), before + 2);
  EXPECT_EQ(view().evaluated[before], pageScript("dot_appearance"));
  EXPECT_EQ(view().asyncArguments.back(),
            (std::vector<std::pair<std::string, std::string>>{{"targetMascot", "orb"}, {"targetColor", "Lime"}}));
  EXPECT_EQ(view().evaluated.back(), pageScript("session_probe"));
}

TEST_F(DeveloperRequests, ATestPromptIsTrimmedConsumedAndEndsTheProbe) {
  // The prompt is trimmed, the file removed and the text sent by one script, with no probe script.
  // Activity becomes thinking.
  writeText(devDir / "test-prompt.txt", "\r\n  hello there \r\n");
  const auto before = view().evaluated.size();
  store->probeRealSession();
  EXPECT_FALSE(std::filesystem::exists(devDir / "test-prompt.txt"));
  ASSERT_EQ(view().evaluated.size(), before + 1);  // The send program, and no probe script.
  EXPECT_EQ(view().lastPrompt(), "hello there");
  EXPECT_EQ(store->activityState.get(), MascotActivityState::thinking);
}

// A link to a private file, or a file of another user, is no request: nothing of
// it reaches the page or the log, and it stays where it is.
TEST_F(DeveloperRequests, OnlyTheUsersOwnRegularFilesAreRequests) {
  // Both request names point through symlinks at a file readable only by its owner. The probes
  // follow neither link and remove neither, and the file's content never reaches the log.
  const auto secret = temp.path() / "private" / "secret.txt";
  writeText(secret, "my bank password");
  std::filesystem::permissions(secret, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::filesystem::create_symlink(secret, devDir / "test-prompt.txt");
  std::filesystem::create_symlink(secret, devDir / "eval-debug.js");
  const auto before = view().evaluated.size();
  for (int i = 0; i < 2; ++i) probePage(page());
  EXPECT_EQ(view().evaluated.size(), before + 2);  // Only the two probe scripts.
  EXPECT_EQ(store->activityState.get(), MascotActivityState::idle);
  EXPECT_TRUE(std::filesystem::is_symlink(devDir / "test-prompt.txt"));
  EXPECT_TRUE(std::filesystem::is_symlink(devDir / "eval-debug.js"));
  EXPECT_EQ(readText(devDir / "webview-debug.json").find("bank"), std::string::npos);

  if (::geteuid() == 0) {  // Only root can give a file to someone else.
    std::filesystem::remove(devDir / "test-prompt.txt");
    writeText(devDir / "test-prompt.txt", "planted by another user");
    // The file is given to another user, so it must be ignored and left in place.
    ASSERT_EQ(::chown((devDir / "test-prompt.txt").c_str(), test::OrdinaryUser::NOBODY, test::OrdinaryUser::NOBODY), 0);
    probePage(page());
    EXPECT_EQ(store->activityState.get(), MascotActivityState::idle);
    EXPECT_TRUE(std::filesystem::exists(devDir / "test-prompt.txt"));
  }
}

// A request whose file cannot be removed is skipped, not acted on at every probe.
TEST_F(DeveloperRequests, ARequestThatCannotBeRemovedIsNotActedOn) {
  writeText(devDir / "test-prompt.txt", "say it once");
  test::OrdinaryUser user(temp.path());
  // The directory becomes read and execute only, so the file cannot be removed. Three probes send
  // nothing, the file stays, and the permissions are restored at the end.
  std::filesystem::permissions(devDir, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  const auto before = view().evaluated.size();
  for (int i = 0; i < 3; ++i) probePage(page());
  EXPECT_EQ(view().evaluated.size(), before + 3);  // Probes only, no send program.
  EXPECT_EQ(store->activityState.get(), MascotActivityState::idle);
  EXPECT_TRUE(std::filesystem::exists(devDir / "test-prompt.txt"));
  std::filesystem::permissions(devDir, std::filesystem::perms::owner_all);
}

// The log holds prompts: it is the user's alone, also when an older one was not.
TEST_F(DeveloperRequests, TheDebugLogIsPrivate) {
  writeText(devDir / "webview-debug.json", "{}");
  std::filesystem::permissions(devDir / "webview-debug.json",
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                   std::filesystem::perms::group_read | std::filesystem::perms::others_read);
  store->sendPromptToRealWebSession("a private question");
  ASSERT_TRUE(view().answerScript(view().evaluated.back(), {std::string(R"({"status":"SENT"})"), ""}));
  ASSERT_NE(readText(devDir / "webview-debug.json").find("a private question"), std::string::npos);
  // An older log readable by group and others comes back from a write with owner read and write
  // only.
  EXPECT_EQ(std::filesystem::status(devDir / "webview-debug.json").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(SessionProbe, DebugLogFallsBackToTheStoreAddressWithoutAPage) {
  // With no page address, the log takes its url from currentURLString, and the caller's url and
  // timestamp are replaced with the store's values; the phase is kept.
  view().currentURL = "";
  store->currentURLString.set("https://chatgpt.com/ravo/from-store");
  store->writeWebViewDebugLog({{"phase", "x"}, {"url", "caller"}, {"timestamp", "caller"}});
  auto log = debugLog();
  EXPECT_EQ(log["url"], "https://chatgpt.com/ravo/from-store");
  EXPECT_EQ(log["timestamp"], "2026-01-01T00:00:00Z");
  EXPECT_EQ(log["phase"], "x");
}

// A page that lost its composer is named in the connection line, and the probe's
// verified line does not hide it until a prompt is answered again.
TEST_F(SessionProbe, TheConnectionLineKeepsNamingAChangedPageUntilAPromptWorks) {
  view().cookies = {{"__Secure-next-auth.session-token", ".chatgpt.com"}};
  probePage(page());
  ASSERT_TRUE(store->realConnectionVerified.get());
  const auto fault = l10n.t("contract.noComposer", {{"service", "ChatGPT Ravo"}});
  store->sendPromptToRealWebSession("hi");
  // A NO_PROMPT_BOX answer sets the noComposer fault, and a probe that follows does not replace
  // it. After an answer is presented, the next probe shows the verified line again.
  ASSERT_TRUE(view().answerScript(view().evaluated.back(), {Json({{"status", "NO_PROMPT_BOX"}}).dump(), ""}));
  EXPECT_EQ(store->connectionDiagnostic.get(), fault);
  probePage(page());
  EXPECT_EQ(store->connectionDiagnostic.get(), fault);

  store->presentRealAnswer("It works again");
  probePage(page());
  EXPECT_EQ(store->connectionDiagnostic.get(), l10n.t("diag.verified", {{"agent", "Vantrel"}}));
}

}  // namespace
}  // namespace viri
