#include <gtest/gtest.h>

#include "websession/integrity_rules.h"

namespace viri {
namespace {

const AssistantDefinition& entry(const std::string& id) {
  for (const auto& a : REAL_ASSISTANTS()) {
    if (a.id == id) return a;
  }
  return REAL_ASSISTANTS().front();
}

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
  for (const auto& [host, domain, expected] : cases) EXPECT_EQ(hostMatches(host, domain), expected) << host;
}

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
  std::optional<Url> locked = p.locked ? Url::parse(*p.locked) : std::nullopt;
  EXPECT_EQ(isNavigationAllowed(p.url, p.mainFrame, entry(p.assistant), locked), p.allowed) << p.url;
}

const std::string AGENT = "https://chatgpt.com/ravo/aaa~1";

INSTANTIATE_TEST_SUITE_P(
    Cases, Navigation,
    ::testing::Values(
        NavCase{"GrokFromDotBlocked", "ravo", "https://grok.com/", true, AGENT, false},
        NavCase{"XSubdomainBlocked", "ravo", "https://api.x.com/login", true, AGENT, false},
        NavCase{"MetaBlocked", "ravo", "https://www.meta.ai/", true, AGENT, false},
        NavCase{"FacebookBlocked", "ravo", "https://m.facebook.com/", true, AGENT, false},
        NavCase{"ClaudeBlocked", "ravo", "https://claude.ai/new", true, AGENT, false},
        NavCase{"SameInIframeAllowed", "ravo", "https://grok.com/", false, AGENT, true},
        NavCase{"OtherSchemeAllowed", "ravo", "ftp://grok.com/", true, AGENT, true},
        NavCase{"NoHostAllowed", "ravo", "about:blank", true, AGENT, true},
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
        NavCase{"BlobAllowed", "ravo", "blob:https://grok.com/0b6a", true, AGENT, true},
        NavCase{"DataAllowed", "ravo", "data:text/html,<p>|%", true, AGENT, true}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace viri
