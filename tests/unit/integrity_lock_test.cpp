#include <gtest/gtest.h>

#include "store_fixture.h"
#include "websession/page_scripts.h"

namespace viri {
namespace {

using test::readText;
using test::writeText;

class IntegrityLock : public test::StoreFixture {
 protected:
  std::vector<std::string> removed() const {
    std::vector<std::string> out;
    for (const auto& line : *engine->log) {
      if (line.rfind("removeData ", 0) == 0) out.push_back(line.substr(11));
    }
    return out;
  }
  NavigationRequest nav(const std::string& url, NavigationKind kind, std::optional<bool> mainFrame = std::nullopt) {
    return NavigationRequest{url, kind, mainFrame};
  }
};

TEST_F(IntegrityLock, RemovesOnlyForeignSiteDataBeforeTheFirstLoad) {
  startStore();
  view().records = {{"grok.com", nullptr}, {".x.com", nullptr},       {"chatgpt.com", nullptr},
                    {"notx.com", nullptr}, {"facebook.com", nullptr}, {"openai.com", nullptr}};
  scheduler->advanceBy(0.2);
  EXPECT_EQ(removed(), (std::vector<std::string>{"grok.com", ".x.com", "facebook.com"}));
  // The page loads only after the removal.
  const auto& log = *engine->log;
  auto lastRemoval = std::find(log.begin(), log.end(), "removeData facebook.com");
  auto load = std::find_if(log.begin(), log.end(), [](const auto& l) { return l.rfind("load ", 0) == 0; });
  ASSERT_NE(load, log.end());
  EXPECT_LT(lastRemoval, load);
  auto entry = Json::parse(readText(devDir / "webview-debug.json"));
  EXPECT_EQ(entry["phase"], "integrityLock");
  EXPECT_EQ(entry["closedAccounts"], Json::array({"grok.com", ".x.com", "facebook.com"}));
}

TEST_F(IntegrityLock, AnUnknownSelectedIdRemovesNothingButNavigationUsesTheFirstEntry) {
  auto c = makeDefaultConfig("t");
  c.qenMascotDefaultApplied = true;
  c.selectedAssistantId = "claude";
  writeText(devFile, *encodeConfig(c));
  startStore();
  view().records = {{"grok.com", nullptr}};
  scheduler->advanceBy(0.2);
  EXPECT_TRUE(removed().empty());
  ASSERT_EQ(view().loads.size(), 1u);
  EXPECT_FALSE(store->decidePolicy(view(), nav("https://grok.com/", NavigationKind::NewWindow)));
}

TEST_F(IntegrityLock, MainFrameResponsesToOtherServicesAreCancelledWithASubtitle) {
  startAndSettle();
  EXPECT_TRUE(store->decidePolicy(view(), nav("https://grok.com/", NavigationKind::Response, false)));
  EXPECT_FALSE(store->subtitle.get());
  EXPECT_FALSE(store->decidePolicy(view(), nav("https://grok.com/", NavigationKind::Response, true)));
  EXPECT_EQ(store->subtitle.get(), l10n.t("lock.blockedSwitch", {{"name", "Ravo"}}));
  scheduler->advanceBy(6.9);
  EXPECT_TRUE(store->subtitle.get());
  scheduler->advanceBy(0.1);
  EXPECT_FALSE(store->subtitle.get());
  EXPECT_TRUE(store->decidePolicy(view(), nav("", NavigationKind::Response, true)));
}

// Another service's page is refused before its request is sent, in whatever frame:
// it never sets a cookie, so nothing needs removing afterwards, and the page the
// session shows stays. A main-frame rule of the service itself waits for the
// response, where the main frame is known.
TEST_F(IntegrityLock, AnotherServiceIsRefusedBeforeItsRequestGoesOut) {
  startAndSettle();
  view().records = {{"grok.com", nullptr}};
  for (const char* url : {"https://GROK.COM./x^y", "https://accounts.x.com/", "https:///grok.com/"}) {
    store->subtitle.set(std::nullopt);
    EXPECT_FALSE(store->decidePolicy(view(), nav(url, NavigationKind::Navigation))) << url;
    EXPECT_EQ(store->subtitle.get(), l10n.t("lock.blockedSwitch", {{"name", "Ravo"}})) << url;
  }
  const auto loads = view().loads.size();
  scheduler->advanceBy(5);
  EXPECT_TRUE(removed().empty());
  EXPECT_EQ(view().loads.size(), loads);
  EXPECT_TRUE(store->decidePolicy(view(), nav("https://chatgpt.com/ravo/bbb~2", NavigationKind::Navigation)));
  EXPECT_TRUE(store->decidePolicy(view(), nav("data:text/html,<p>ad</p>", NavigationKind::Navigation)));
  EXPECT_FALSE(store->decidePolicy(view(), nav("data:text/html,<p>x</p>", NavigationKind::Response, true)));
}

TEST_F(IntegrityLock, ABlockedResponseIsFollowedByRemovingTheForeignDataItMayHaveLeft) {
  startAndSettle();
  view().records = {{"grok.com", nullptr}, {"chatgpt.com", nullptr}};
  EXPECT_FALSE(store->decidePolicy(view(), nav("https://grok.com/", NavigationKind::Response, true)));
  EXPECT_TRUE(removed().empty());
  scheduler->advanceBy(0.5);
  EXPECT_EQ(removed(), std::vector<std::string>{"grok.com"});
  const auto loads = view().loads.size();
  scheduler->advanceBy(5);
  EXPECT_EQ(view().loads.size(), loads);  // Nothing is reloaded.
}

TEST_F(IntegrityLock, APageThatKeepsRetryingCannotPostponeTheCleanUp) {
  startAndSettle();
  view().records = {{"grok.com", nullptr}};
  // A refused answer every 0.2 s: the first clean-up still runs 0.5 s after the first.
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(store->decidePolicy(view(), nav("https://grok.com/%", NavigationKind::Response, true)));
    scheduler->advanceBy(0.2);
  }
  EXPECT_EQ(removed(), std::vector<std::string>{"grok.com"});  // At 0.5 s, not 0.9 s.
  for (int i = 0; i < 5; ++i) {
    EXPECT_FALSE(store->decidePolicy(view(), nav("https://grok.com/", NavigationKind::Response, true)));
    scheduler->advanceBy(0.2);
  }
  // Refused at 0.6, 0.8, 1.0, 1.2 and 1.4 s: clean-ups at 1.1 and 1.7 s.
  EXPECT_EQ(removed().size(), 2u);
  scheduler->advanceBy(0.1);
  EXPECT_EQ(removed().size(), 3u);
}

TEST_F(IntegrityLock, SignInPopUpsOpenOnceAndCloseIntoAProbe) {
  startAndSettle();
  auto* popup = store->createWebView(view(), nav("https://auth.openai.com/authorize", NavigationKind::NewWindow));
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(engine->log->back(), "popup " + l10n.t("login.windowTitle", {{"service", "ChatGPT Ravo"}}) + " 520x640");
  EXPECT_EQ(popup->customUserAgent(), WEB_USER_AGENT);
  EXPECT_EQ(static_cast<test::FakeWebView*>(popup)->delegate(), store);

  const auto probesBefore = view().evaluated.size();
  store->webViewDidClose(view());  // The main view closing changes nothing.
  EXPECT_TRUE(store->hasOauthPopupWindow());
  store->webViewDidClose(*popup);
  scheduler->runUntilIdle();
  EXPECT_FALSE(store->hasOauthPopupWindow());
  EXPECT_EQ(view().evaluated.size(), probesBefore + 1);
}

// The window names the site its page comes from, in its title and its address
// line, and keeps doing so as the page navigates.
TEST_F(IntegrityLock, ThePopUpShowsTheHostItsPageIsOn) {
  startAndSettle();
  const std::string title = l10n.t("login.windowTitle", {{"service", "ChatGPT Ravo"}});
  auto* popup = static_cast<test::FakeWebView*>(
      store->createWebView(view(), nav("https://auth.openai.com/authorize", NavigationKind::NewWindow)));
  ASSERT_NE(popup, nullptr);
  auto* window = engine->lastPopup;
  EXPECT_EQ(window->title, "auth.openai.com \u2014 " + title);
  EXPECT_EQ(window->address, "https://auth.openai.com");
  popup->urlChanged.emit("https://Accounts.Evil.example/signin?next=chatgpt.com");
  EXPECT_EQ(window->title, "accounts.evil.example \u2014 " + title);
  EXPECT_EQ(window->address, "https://accounts.evil.example");
  popup->urlChanged.emit("about:blank");
  EXPECT_EQ(window->title, title);
  EXPECT_EQ(window->address, "about:blank");
}

// A page may open its sign-in window, but only the user brings it back to the
// front: a page raising a sign-in form at will could put it over anything.
TEST_F(IntegrityLock, OnlyTheUsersOwnClickRaisesAnOpenPopUp) {
  startAndSettle();
  ASSERT_NE(store->createWebView(view(), nav("https://auth.openai.com/a", NavigationKind::NewWindow)), nullptr);
  auto present = [&] { return std::count(engine->log->begin(), engine->log->end(), "popup present"); };
  EXPECT_EQ(store->createWebView(view(), nav("https://auth.openai.com/again", NavigationKind::NewWindow)), nullptr);
  EXPECT_EQ(present(), 0);
  NavigationRequest clicked = nav("https://auth.openai.com/again", NavigationKind::NewWindow);
  clicked.userGesture = true;
  // The engine counts the program's own scripts as gestures: in the hidden view,
  // which nobody touches, a gesture is never the user's.
  EXPECT_EQ(store->createWebView(view(), clicked), nullptr);
  EXPECT_EQ(present(), 0);
  // Lent to the settings window, the view is the user's to click.
  engine->hostWindow->holdsView = false;
  EXPECT_EQ(store->createWebView(view(), clicked), nullptr);
  EXPECT_EQ(present(), 1);
}

TEST_F(IntegrityLock, AHiddenPopUpIsReplacedAndForeignPopUpsAreRefused) {
  startAndSettle();
  ASSERT_NE(store->createWebView(view(), nav("https://auth.openai.com/a", NavigationKind::NewWindow)), nullptr);
  engine->lastPopup->visible = false;  // The user closed the window.
  ASSERT_NE(store->createWebView(view(), nav("https://auth.openai.com/b", NavigationKind::NewWindow)), nullptr);

  EXPECT_EQ(store->createWebView(view(), nav("https://x.com/oauth", NavigationKind::NewWindow)), nullptr);
  EXPECT_EQ(store->subtitle.get(), l10n.t("lock.blocked"));
}

struct PermissionCase {
  const char* name;
  PermissionKind kind;
  std::string url;
  bool granted;
};

class Permissions : public IntegrityLock, public ::testing::WithParamInterface<PermissionCase> {};

TEST_P(Permissions, OnlyTheSelectedServicesPagesGetTheMicrophoneDuringTheUsersCall) {
  startAndSettle();
  const PermissionRequest request{GetParam().kind, GetParam().url};
  EXPECT_FALSE(store->decidePermission(view(), request)) << "nobody is talking to the page";
  store->toggleRealWebVoiceMode();
  EXPECT_EQ(store->decidePermission(view(), request), GetParam().granted);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Permissions,
    ::testing::Values(PermissionCase{"OwnMicrophone", PermissionKind::Microphone, "https://chatgpt.com/ravo/a", true},
                      PermissionCase{"OwnSubdomain", PermissionKind::Microphone, "https://voice.openai.com/", true},
                      PermissionCase{"OwnPageNotSecure", PermissionKind::Microphone, "http://chatgpt.com/", false},
                      PermissionCase{"OwnCamera", PermissionKind::Camera, "https://chatgpt.com/", false},
                      PermissionCase{"OwnBoth", PermissionKind::MicrophoneAndCamera, "https://chatgpt.com/", false},
                      PermissionCase{"OwnScreen", PermissionKind::DisplayCapture, "https://chatgpt.com/", false},
                      PermissionCase{"ForeignMicrophone", PermissionKind::Microphone, "https://grok.com/", false},
                      PermissionCase{"LookAlike", PermissionKind::Microphone, "https://evilchatgpt.com/", false},
                      PermissionCase{"NoPage", PermissionKind::Microphone, "", false}),
    [](const auto& param) { return std::string(param.param.name); });

// The call lasts while the page holds the microphone; the mascot listens all the
// while. A page that never takes it may not ask later on, nor after the call.
TEST_F(IntegrityLock, TheMicrophoneIsLentForTheCallAndPushToTalkOnly) {
  startAndSettle();
  const PermissionRequest mic{PermissionKind::Microphone, "https://chatgpt.com/ravo/a"};
  store->isPushToTalk.set(true);
  EXPECT_TRUE(store->decidePermission(view(), mic));
  store->isPushToTalk.set(false);
  EXPECT_FALSE(store->decidePermission(view(), mic));

  store->toggleRealWebVoiceMode();
  scheduler->advanceBy(29.9);
  EXPECT_TRUE(store->decidePermission(view(), mic));
  scheduler->advanceBy(0.1);
  EXPECT_FALSE(store->decidePermission(view(), mic)) << "the call was never answered";

  store->toggleRealWebVoiceMode();
  store->activityState.set(MascotActivityState::idle);
  store->microphoneCaptureChanged(view(), true);
  EXPECT_EQ(store->activityState.get(), MascotActivityState::listening);
  scheduler->advanceBy(300);
  EXPECT_TRUE(store->decidePermission(view(), mic)) << "the call goes on while the page holds the microphone";
  store->microphoneCaptureChanged(view(), false);
  EXPECT_EQ(store->activityState.get(), MascotActivityState::idle);
  EXPECT_FALSE(store->decidePermission(view(), mic)) << "the call is over";
}

TEST_F(IntegrityLock, AStartPageThatKeepsDyingIsReloadedWithABackOff) {
  startAndSettle();
  const auto loads = view().loads.size();
  view().currentURL = "https://chatgpt.com/c/heavy";
  for (int death = 1; death <= 2; ++death) {  // Once, then the same page again: no wait.
    store->webProcessTerminated(view());
    scheduler->advanceBy(1.0);
    EXPECT_EQ(view().loads.size(), loads + death);
  }
  view().currentURL = view().loads.back().url;
  store->webProcessTerminated(view());  // The start page, just loaded, dies again.
  scheduler->advanceBy(14.9);
  EXPECT_EQ(view().loads.size(), loads + 2);
  scheduler->advanceBy(0.1);
  EXPECT_EQ(view().loads.size(), loads + 3);
}

class Selection : public test::StoreFixture {
 protected:
  void SetUp() override { startAndSettle(); }
};

TEST_F(Selection, SwitchingResetsTheSessionRemovesOldDataAndReloads) {
  store->config.mutate([](auto& c) { c.verifiedAccounts = {{"ravo", "a"}, {"muse", "m"}}; });
  store->realConnectionVerified.set(true);
  store->verifiedAccountIdentity.set("a");
  view().records = {{"chatgpt.com", nullptr}, {"manus.im", nullptr}};
  const auto loads = view().loads.size();
  store->selectAssistant("muse");
  scheduler->runUntilIdle();  // The lock's data records and their removal.
  EXPECT_EQ(store->config->selectedAssistantId, "muse");
  EXPECT_EQ(store->config->verifiedAccounts, (StringMap{{"muse", "m"}}));
  EXPECT_EQ(store->config->dotAgentName, "Muse (Agente Único)");
  EXPECT_FALSE(store->realConnectionVerified.get());
  EXPECT_EQ(store->verifiedAccountIdentity.get(), "");
  EXPECT_FALSE(store->hasInitializedBubbleBaseline());
  EXPECT_EQ(store->subtitle.get(), l10n.t("switch.done", {{"name", "Muse"}, {"service", "Muse"}}));
  EXPECT_NE(std::find(engine->log->begin(), engine->log->end(), "stopLoading"), engine->log->end());
  EXPECT_NE(std::find(engine->log->begin(), engine->log->end(), "removeData chatgpt.com"), engine->log->end());
  ASSERT_EQ(view().loads.size(), loads + 1);
  EXPECT_EQ(view().loads.back().url, "https://manus.im/");
  EXPECT_EQ(decodeConfig(readText(devFile))->selectedAssistantId, "muse");
}

TEST_F(Selection, ReselectingTheCurrentAssistantProbesWithoutReloading) {
  store->config.mutate([](auto& c) {
    c.verifiedAccounts = {{"ravo", "a"}, {"grokbot", "g"}};
    c.dotAgentName = "Nova";
  });
  const auto loads = view().loads.size();
  const auto scripts = view().evaluated.size();
  store->confirmAndSelectAssistant("ravo");
  scheduler->runUntilIdle();
  EXPECT_TRUE(alerts->asked.empty());
  EXPECT_EQ(store->config->verifiedAccounts, (StringMap{{"ravo", "a"}}));
  EXPECT_EQ(store->config->dotAgentName, "Nova");
  EXPECT_EQ(view().loads.size(), loads);
  EXPECT_EQ(view().evaluated.size(), scripts + 1);
  EXPECT_TRUE(store->subtitle.get());
}

TEST_F(Selection, TheAgentNameFollowsTheTable) {
  store->selectAssistant("grokbot");
  EXPECT_EQ(store->config->dotAgentName, "GrokBot (Agente Único)");
  store->config.mutate([](auto& c) { c.dotAgentName = "Changed"; });
  store->selectAssistant("grokbot");
  EXPECT_EQ(store->config->dotAgentName, "GrokBot (Agente Único)");
  store->selectAssistant("ravo");
  EXPECT_EQ(store->config->dotAgentName, "Vantrel");
}

TEST_F(Selection, ComingSoonAndUnknownIdsDoNothingFromEitherEntry) {
  const auto before = store->config.get();
  for (const char* id : {"claude_duet", "claude", ""}) {
    store->confirmAndSelectAssistant(id);
    store->selectAssistant(id);
  }
  EXPECT_TRUE(alerts->asked.empty());
  EXPECT_EQ(store->config.get(), before);
  EXPECT_FALSE(store->subtitle.get());
}

TEST_F(Selection, ARealSwitchAsksFirstAndACancelChangesNothing) {
  store->confirmAndSelectAssistant("grokbot");
  ASSERT_EQ(alerts->asked.size(), 1u);
  EXPECT_EQ(alerts->asked[0][0], l10n.t("switch.title", {{"name", "GrokBot"}}));
  EXPECT_EQ(alerts->asked[0][1], l10n.t("switch.body", {{"from", "ChatGPT Ravo"}, {"to", "GrokBot"}}));
  EXPECT_EQ(alerts->asked[0][2], l10n.t("switch.confirm"));
  EXPECT_EQ(alerts->asked[0][3], l10n.t("common.cancel"));
  alerts->reply(false);
  EXPECT_EQ(store->config->selectedAssistantId, "ravo");
  store->confirmAndSelectAssistant("grokbot");
  alerts->reply(true);
  EXPECT_EQ(store->config->selectedAssistantId, "grokbot");
}

// The program keeps running while the question is open: what happens meanwhile
// changes nothing about the choice, and the answer switches exactly once.
TEST_F(Selection, WhileTheQuestionIsOpenNothingSwitchesAndNoSecondQuestionOpens) {
  view().currentURL = "https://chatgpt.com/ravo/aaa~1";
  view().cookies = {{"__Secure-next-auth.session-token", ".chatgpt.com"}};
  store->confirmAndSelectAssistant("grokbot");
  ASSERT_EQ(alerts->open.size(), 1u);
  // A probe finishes and verifies the current account.
  store->probeRealSession();
  scheduler->runUntilIdle();
  view().answerScript({Json({{"host", "chatgpt.com"},
                             {"path", "/ravo/aaa~1"},
                             {"title", "Vantrel"},
                             {"hasDotComposer", true},
                             {"hasPrompt", true},
                             {"hasVoiceBtn", false},
                             {"hasLoginBtn", false},
                             {"bubbleCount", 0},
                             {"latestBubble", ""},
                             {"b64DataUrl", ""}})
                           .dump(),
                       ""});
  EXPECT_TRUE(store->realConnectionVerified.get());
  // Asked again from the menu or the settings: the open question stays the only one.
  store->confirmAndSelectAssistant("muse");
  store->confirmAndSelectAssistant("grokbot");
  EXPECT_EQ(alerts->asked.size(), 1u);
  EXPECT_EQ(store->config->selectedAssistantId, "ravo");
  const auto loads = view().loads.size();

  alerts->reply(true);
  scheduler->runUntilIdle();
  EXPECT_EQ(store->config->selectedAssistantId, "grokbot");
  EXPECT_FALSE(store->realConnectionVerified.get());
  ASSERT_EQ(view().loads.size(), loads + 1);
  EXPECT_EQ(view().loads.back().url, "https://grok.com/");
  // Answered, the next request asks again.
  store->confirmAndSelectAssistant("muse");
  EXPECT_EQ(alerts->asked.size(), 2u);
}

TEST_F(Selection, ASwitchClosesAnOpenSignInPopUp) {
  ASSERT_NE(store->createWebView(view(), {"https://auth.openai.com/", NavigationKind::NewWindow, std::nullopt}),
            nullptr);
  store->selectAssistant("grokbot");
  EXPECT_FALSE(store->hasOauthPopupWindow());
}

// Orderings: the engine answers later, and other events come in between.
TEST_F(Selection, AProbeBegunBeforeASwitchRecordsNothingForTheOldAssistant) {
  const Json agentPage = {{"host", "chatgpt.com"}, {"path", "/ravo/aaa~1"}, {"title", "Vantrel"},
                          {"hasDotComposer", true}, {"hasPrompt", true},   {"hasVoiceBtn", false},
                          {"hasLoginBtn", false},   {"bubbleCount", 0},    {"latestBubble", ""},
                          {"b64DataUrl", ""}};
  view().currentURL = "https://chatgpt.com/ravo/aaa~1";
  view().cookies = {{"__Secure-next-auth.session-token", ".chatgpt.com"}};
  // The cookies arrive after the switch; then the page's answer, after the switch too.
  view().cookieDelay = 0.1;
  store->probeRealSession();
  store->selectAssistant("grokbot");
  scheduler->advanceBy(0.1);
  while (view().answerScript(std::string(pageScript("session_probe")), {agentPage.dump(), ""})) {
  }
  EXPECT_FALSE(store->realConnectionVerified.get());
  EXPECT_TRUE(store->config->verifiedAccounts.empty()) << store->config->verifiedAccounts.begin()->first;
  // The cookies came before the switch, the page's answer after it.
  view().cookieDelay = 0.0;
  store->probeRealSession();
  scheduler->runUntilIdle();
  store->selectAssistant("muse");
  while (view().answerScript(std::string(pageScript("session_probe")), {agentPage.dump(), ""})) {
  }
  EXPECT_FALSE(store->realConnectionVerified.get());
  EXPECT_TRUE(store->config->verifiedAccounts.empty());
}

// A switch made while the previous switch's lock still waits for the site data: the
// earlier run neither removes data nor loads a page; the later one does both, once.
TEST_F(Selection, ALockRunOvertakenByALaterOneRemovesAndLoadsNothing) {
  view().records = {{"chatgpt.com", nullptr}, {"grok.com", nullptr}, {"manus.im", nullptr}};
  view().recordsDelay = 0.3;
  const auto loads = view().loads.size();
  store->selectAssistant("grokbot");
  scheduler->advanceBy(0.1);
  store->selectAssistant("muse");
  scheduler->advanceBy(1.0);
  const auto& log = *engine->log;
  EXPECT_EQ(std::count(log.begin(), log.end(), "removeData manus.im"), 0);  // Muse's own login stays.
  EXPECT_EQ(std::count(log.begin(), log.end(), "removeData grok.com"), 1);
  ASSERT_EQ(view().loads.size(), loads + 1);
  EXPECT_EQ(view().loads.back().url, "https://manus.im/");
  const auto removal = std::find(log.begin(), log.end(), "removeData grok.com");
  const auto load = std::find(log.begin(), log.end(), "load https://manus.im/");
  EXPECT_LT(removal, load);
}

// The old page navigates while the switch's lock waits: the answer is refused, its
// clean-up run takes over the lock, and the new page still loads, once, after it.
TEST_F(Selection, ANavigationDuringTheSwitchesLockStillEndsInOneLoad) {
  view().records = {{"chatgpt.com", nullptr}};
  view().recordsDelay = 0.6;
  const auto loads = view().loads.size();
  store->selectAssistant("grokbot");
  scheduler->advanceBy(0.1);
  EXPECT_FALSE(store->decidePolicy(
      view(), NavigationRequest{"https://chatgpt.com/ravo/aaa~1", NavigationKind::Response, true}));
  scheduler->advanceBy(3.0);
  const auto& log = *engine->log;
  ASSERT_EQ(view().loads.size(), loads + 1);
  EXPECT_EQ(view().loads.back().url, "https://grok.com/");
  EXPECT_LT(std::find(log.begin(), log.end(), "removeData chatgpt.com"),
            std::find(log.begin(), log.end(), "load https://grok.com/"));
}

}  // namespace
}  // namespace viri
