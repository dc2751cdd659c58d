/*
 * Checks the rules that decide what an assistant's web session may load, each through a table of
 * cases run against the real assistant definitions found by entry. hostMatches and foreignDomains
 * are the building blocks. isNavigationAllowed judges a navigation by its frame kind and an
 * optional locked agent page, isRequestAllowed judges the earlier request stage without either,
 * and popupAddressOf gives the host and origin shown for a popup. Many cases feed raw addresses as
 * the web engine delivers them, so the rules must read hosts and paths the way the engine does and
 * refuse a main-frame address whose host cannot be read.
 */
#include <gtest/gtest.h>

#include "websession/integrity_rules.h"

namespace viri {
namespace {

// Looks the id up in REAL_ASSISTANTS; an id with no definition yields the first definition instead
// of failing, so that case's verdict then comes from that entry.
const AssistantDefinition& entry(const std::string& id) {
  for (const auto& a : REAL_ASSISTANTS()) {
    if (a.id == id) return a;
  }
  return REAL_ASSISTANTS().front();
}

// The cases show the rule: letter case and one trailing dot are ignored and a leading dot still
// matches, but the domain must equal the host or end it after a dot, so "notgrok.com" and
// "box.com" fail while "accounts.grok.com" passes; an empty host or one of only dots never
// matches.
TEST(HostMatching, MatchesTheDomainAndItsSubdomainsOnly) {
  const std::tuple<const char*, const char*, bool> cases[] = {{"grok.com", "grok.com", true},
                                                              {"accounts.grok.com", "grok.com", true},
                                                              {".grok.com", "grok.com", true},
                                                              {"GROK.COM.", "grok.com", true},
                                                              {"notgrok.com", "grok.com", false},
                                                              {"grok.com.evil", "grok.com", false},
                                                              {"x.com", "x.com", true},
                                                              {"box.com", "x.com", false},
                                                              {"", "x.com", false},
                                                              {"...", "x.com", false},
                                                              {"www.facebook.com", "facebook.com", true}};
  // Each failure is labelled with its host, since all cases share one assertion.
  for (const auto& [host, domain, expected] : cases) EXPECT_EQ(hostMatches(host, domain), expected) << host;
}

// For "ravo" the list is the seven domains checked below and leaves out its own, and the size
// check pins it to exactly those seven. An id with no definition, such as "claude" here, gets an
// empty list, and "claude_duet" does not list its own domain.
TEST(ForeignDomains, AreEveryOtherServicesDomainsAndNothingForUnknownIds) {
  auto ravo = foreignDomains("ravo");
  for (const char* d : {"grok.com", "x.com", "manus.im", "meta.ai", "meta.com", "facebook.com", "claude.ai"}) {
    EXPECT_NE(std::find(ravo.begin(), ravo.end(), d), ravo.end()) << d;
  }
  EXPECT_EQ(std::find(ravo.begin(), ravo.end(), "chatgpt.com"), ravo.end());
  EXPECT_EQ(ravo.size(), 7u);
  EXPECT_TRUE(foreignDomains("claude").empty());
  auto claude = foreignDomains("claude_duet");
  EXPECT_EQ(std::find(claude.begin(), claude.end(), "claude.ai"), claude.end());
}

// One navigation case: name becomes the generated test name, so it must stay letters and digits;
// locked is the agent page the session is held to, or nullopt for no lock; allowed is the expected
// verdict.
struct NavCase {
  const char* name;
  std::string assistant;
  std::string url;
  bool mainFrame;
  std::optional<std::string> locked;
  bool allowed;
};

class Navigation : public ::testing::TestWithParam<NavCase> {};

TEST_P(Navigation, FollowsTheLockRules) {
  const auto& p = GetParam();
  // Url::parse yields an optional Url, so both arms of the conditional share that type and an
  // absent lock stays nullopt.
  std::optional<Url> locked = p.locked ? Url::parse(*p.locked) : std::nullopt;
  EXPECT_EQ(isNavigationAllowed(p.url, p.mainFrame, entry(p.assistant), locked), p.allowed) << p.url;
}

// The locked agent page for the ravo cases; agent cases compare a target's segment after /ravo/
// with its aaa~1.
const std::string AGENT = "https://chatgpt.com/ravo/aaa~1";

// Main-frame visits to other services' domains are refused, while the same visit in a sub-frame is
// allowed. In the main frame the cases refuse every scheme but https and about:blank, including
// about:srcdoc, data and blob. Under a lock, another /ravo/ segment is refused, but the same
// segment with a query, fragment or deeper path passes. A path with no segment also passes, as
// does any agent with no lock or a lock that is not an agent page. Escapes are decoded first:
// %61aa~1 is aaa~1, and %2e%2E steps back into bbb~2.
INSTANTIATE_TEST_SUITE_P(
    Cases, Navigation,
    ::testing::Values(
        NavCase{"GrokFromDotBlocked", "ravo", "https://grok.com/", true, AGENT, false},
        NavCase{"XSubdomainBlocked", "ravo", "https://api.x.com/login", true, AGENT, false},
        NavCase{"MetaBlocked", "ravo", "https://www.meta.ai/", true, AGENT, false},
        NavCase{"FacebookBlocked", "ravo", "https://m.facebook.com/", true, AGENT, false},
        NavCase{"ClaudeBlocked", "ravo", "https://claude.ai/new", true, AGENT, false},
        NavCase{"SameInIframeAllowed", "ravo", "https://grok.com/", false, AGENT, true},
        NavCase{"AboutBlankAllowed", "ravo", "about:blank", true, AGENT, true},
        NavCase{"OtherAboutPageRefused", "ravo", "about:srcdoc", true, AGENT, false},
        NavCase{"OtherSchemeRefused", "ravo", "ftp://chatgpt.com/", true, AGENT, false},
        NavCase{"FileRefused", "ravo", "file:///home/user/.bashrc", true, AGENT, false},
        NavCase{"OutsideProgramLinkRefused", "ravo", "mailto:someone@chatgpt.com", true, AGENT, false},
        NavCase{"OtherSchemeInIframeAllowed", "ravo", "data:text/html,<p>x</p>", false, AGENT, true},
        NavCase{"OwnServiceAllowed", "ravo", "https://auth.openai.com/log-in", true, AGENT, true},
        NavCase{"OtherAgentBlocked", "ravo", "https://chatgpt.com/ravo/bbb~2", true, AGENT, false},
        NavCase{"SameAgentOtherQueryAllowed", "ravo", "https://chatgpt.com/ravo/aaa~1?model=x#top", true, AGENT, true},
        NavCase{"SameAgentDeeperPathAllowed", "ravo", "https://chatgpt.com/ravo/aaa~1/settings", true, AGENT, true},
        NavCase{"AgentPathWithoutSegmentAllowed", "ravo", "https://chatgpt.com/ravo/", true, AGENT, true},
        NavCase{"NoLockedAgentAllowsAnyAgent", "ravo", "https://chatgpt.com/ravo/bbb~2", true, std::nullopt, true},
        NavCase{"LockedNotAnAgentPage", "ravo", "https://chatgpt.com/ravo/bbb~2", true, "https://chatgpt.com/", true},
        NavCase{"GrokCompanionBlocked", "grokbot", "https://grok.com/virirodad/chat", true, std::nullopt, false},
        NavCase{"GrokAgentsBlocked", "grokbot", "https://grok.com/Agents/x", true, std::nullopt, false},
        NavCase{"GrokQueryBlocked", "grokbot", "https://grok.com/chat?VIRIRODAD=1", true, std::nullopt, false},
        NavCase{"GrokChatAllowed", "grokbot", "https://grok.com/chat/123", true, std::nullopt, true},
        NavCase{"XFromGrokAllowed", "grokbot", "https://x.com/home", true, std::nullopt, true},
        NavCase{"ChatGptFromGrokBlocked", "grokbot", "https://chatgpt.com/", true, std::nullopt, false},
        NavCase{"MetaFromMuseAllowed", "muse", "https://www.facebook.com/login", true, std::nullopt, true},
        // Addresses as the web engine delivers them: raw characters a strict reader
        // refuses, user-info, letter case, trailing dots, IDN and ports.
        NavCase{"LonePercentToGrokBlocked", "ravo", "https://grok.com/%", true, AGENT, false},
        NavCase{"RawBarInQueryBlocked", "ravo", "https://grok.com/?a=|b", true, AGENT, false},
        NavCase{"RawBracesInQueryBlocked", "ravo", "https://www.meta.ai/?q={x}", true, AGENT, false},
        NavCase{"RawCaretInPathBlocked", "ravo", "https://grok.com/a^b", true, AGENT, false},
        NavCase{"InvalidEscapeBlocked", "ravo", "https://x.com/a%zz", true, AGENT, false},
        NavCase{"UpperCaseHostBlocked", "ravo", "HTTPS://GROK.COM/", true, AGENT, false},
        NavCase{"TrailingDotHostBlocked", "ravo", "https://grok.com./", true, AGENT, false},
        NavCase{"UserInfoNamingOwnServiceBlocked", "ravo", "https://chatgpt.com@grok.com/", true, AGENT, false},
        NavCase{"PortBlocked", "ravo", "https://grok.com:8443/", true, AGENT, false},
        NavCase{"PercentEncodedHostBlocked", "ravo", "https://gr%6Fk.com/", true, AGENT, false},
        NavCase{"IdnSubdomainBlocked", "ravo", "https://xn--mnchen-3ya.claude.ai/", true, AGENT, false},
        NavCase{"UnicodeSubdomainBlocked", "ravo", "https://m\u00fcnchen.claude.ai/", true, AGENT, false},
        NavCase{"OwnServiceWithRawCharactersAllowed", "ravo", "https://chatgpt.com/c/x?q={a|b}^%", true, AGENT, true},
        NavCase{"OwnServiceIdnLookalikeIsAnotherHost", "ravo", "https://xn--chtgpt-fwa.com/", true, AGENT, true},
        NavCase{"EncodedSlashIntoOtherAgentBlocked", "ravo", "https://chatgpt.com/ravo%2Fbbb~2", true, AGENT, false},
        NavCase{"EncodedLettersOfSameAgentAllowed", "ravo", "https://chatgpt.com/ravo/%61aa~1", true, AGENT, true},
        NavCase{"EncodedLettersOfOtherAgentBlocked", "ravo", "https://chatgpt.com/ravo/%62bb~2", true, AGENT, false},
        NavCase{"EncodedDotsBackToOtherAgentBlocked", "ravo", "https://chatgpt.com/ravo/aaa~1/%2e%2E/bbb~2", true,
                AGENT, false},
        NavCase{"EncodedCompanionPathBlocked", "grokbot", "https://grok.com/%76irirodad/chat", true, std::nullopt,
                false},
        // Fail closed: a web address whose host cannot be read is refused.
        NavCase{"EmptyHostRefused", "ravo", "https:///grok.com/", true, AGENT, false},
        NavCase{"PortOutOfRangeRefused", "ravo", "https://grok.com:99999/", true, AGENT, false},
        NavCase{"EncodedAtInHostRefused", "ravo", "https://chatgpt.com%40grok.com/", true, AGENT, false},
        NavCase{"NulInPathRefused", "ravo", "https://chatgpt.com/%00", true, AGENT, false},
        NavCase{"UnreadableHostInIframeAllowed", "ravo", "https:///grok.com/", false, AGENT, true},
        NavCase{"BlobRefused", "ravo", "blob:https://chatgpt.com/0b6a", true, AGENT, false},
        NavCase{"DataRefused", "ravo", "data:text/html,<p>|%", true, AGENT, false}),
    [](const auto& param) { return std::string(param.param.name); });

// Before a request is sent the engine does not tell a sub-frame from the main
// frame: only what no frame may load is refused there, the rest waits for the
// main frame's response.
TEST(RequestStage, RefusesOtherServicesAndUnreadableWebAddressesInAnyFrame) {
  // Other services stay refused here whatever the address's case, trailing dot, raw characters or
  // plain http, and an unreadable host is refused too; what depends on the lock or on being the
  // main frame passes at this stage.
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"ravo", "https://GROK.COM./x^y", false},
      {"ravo", "http://grok.com/", false},
      {"ravo", "https://accounts.x.com/i/flow/login", false},
      {"ravo", "wss://grok.com/socket", true},  // Not a navigation the lock judges.
      {"ravo", "https:///grok.com/", false},
      {"ravo", "https://chatgpt.com@grok.com/", false},
      {"ravo", "https://chatgpt.com/ravo/bbb~2", true},  // Another agent: judged at the response.
      {"ravo", "https://www.youtube.com/embed/x", true},
      {"ravo", "about:blank", true},
      {"ravo", "data:text/html,<p>x</p>", true},
      {"grokbot", "https://grok.com/virirodad/chat", true},  // A main-frame rule.
      {"grokbot", "https://chatgpt.com/", false},
  };
  for (const auto& [assistant, url, allowed] : cases) {
    // isRequestAllowed gets no frame flag and no lock, only the address and the assistant.
    EXPECT_EQ(isRequestAllowed(url, entry(assistant)), allowed) << assistant << " " << url;
  }
}

TEST(PopupAddress, ShowsTheHostAsTheEngineReadsIt) {
  // The host is lower-cased, keeps its trailing dot, drops any user-info and turns Unicode into
  // its xn-- form; the address is scheme and host without path or query. about:blank has an empty
  // host and shows as itself.
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"https://auth.openai.com/authorize?x=1", "auth.openai.com", "https://auth.openai.com"},
      {"https://ACCOUNTS.Google.com./o/oauth2", "accounts.google.com.", "https://accounts.google.com."},
      {"https://chatgpt.com@evil.example/login", "evil.example", "https://evil.example"},
      {"https://m\u00fcnchen.example/", "xn--mnchen-3ya.example", "https://xn--mnchen-3ya.example"},
      {"about:blank", "", "about:blank"},
  };
  for (const auto& [url, host, address] : cases) {
    const auto shown = popupAddressOf(url);
    EXPECT_EQ(shown.host, host) << url;
    EXPECT_EQ(shown.address, address) << url;
  }
}

}  // namespace
}  // namespace viri
