/*
 * Tests judgeProbe, which turns what a probed page reports (host, path, title, composer, prompt
 * and login-button flags) and the session's context into a verdict. The verdict says whether the
 * page is the agent page, which new agent address and name to store, the login verdict, an
 * identity line and a diagnostic. readProbePage is tested too: it parses the probe's JSON reply
 * and takes the host and path from the view's address when that reply cannot be read. Each verdict
 * case is a row of a parameterized test named after the row.
 */
#include <gtest/gtest.h>

#include "websession/probe_verdict.h"

namespace viri {
namespace {

const std::string AGENT = "https://chatgpt.com/ravo/aaa~1";

// A signed-in agent page with a title, the dot composer and a prompt; each case's edit changes one
// field of it before it is returned.
ProbePage agentPage(const std::function<void(ProbePage&)>& edit = {}) {
  ProbePage p;
  p.host = "chatgpt.com";
  p.path = "/ravo/aaa~1";
  p.title = "Vantrel";
  p.hasDotComposer = true;
  p.hasPrompt = true;
  if (edit) edit(p);
  return p;
}

// The context rows read as: the view's address, whether a session cookie is present, the service's
// name, the stored agent address (or none) and the stored agent name.
struct VerdictCase {
  const char* name;
  ProbePage page;
  ProbeContext context;
  ProbeVerdict expected;
};

class ProbeVerdicts : public ::testing::TestWithParam<VerdictCase> {};

// Each verdict field is compared on its own, so a failure names the field that differs.
TEST_P(ProbeVerdicts, FollowsWhatThePageShows) {
  const auto& c = GetParam();
  const auto v = judgeProbe(c.page, c.context);
  EXPECT_EQ(v.onAgentPage, c.expected.onAgentPage);
  EXPECT_EQ(v.agentURL, c.expected.agentURL);
  EXPECT_EQ(v.agentName, c.expected.agentName);
  EXPECT_EQ(v.login, c.expected.login);
  EXPECT_EQ(v.identity, c.expected.identity);
  EXPECT_EQ(v.diagnostic, c.expected.diagnostic);
}

// The diagnostic expected whenever the stored name is kept and the login is verified.
const LocalizedText VERIFIED_VANTREL{"diag.verified", {{"agent", "Vantrel"}}};

// Traced rows: a query and fragment are dropped before the address is compared with the stored
// one. Only a different path yields a new agentURL. A page title becomes the name unless it is the
// service's generic title. A prompt with no cookie still verifies. A login button overrides the
// cookie. No cookie and no prompt leave the login unchanged. An empty address gives no verdict at
// all.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProbeVerdicts,
    ::testing::Values(VerdictCase{"SignedInAgentPage",
                                  agentPage(),
                                  {AGENT, true, "ChatGPT Ravo", AGENT, "Vantrel"},
                                  {true,
                                   std::nullopt,
                                   "Vantrel",
                                   LoginVerdict::verified,
                                   {"diag.dotActive", {{"agent", "Vantrel"}}},
                                   VERIFIED_VANTREL}},
                      VerdictCase{"NewAgentAddressWithoutItsQueryAndANewName",
                                  agentPage([](auto& p) { p.title = "Nova"; }),
                                  {AGENT + "?hostile=hang#x", false, "ChatGPT Ravo", "https://chatgpt.com/ravo/old~2",
                                   "Vantrel"},
                                  {true,
                                   AGENT,
                                   "Nova",
                                   LoginVerdict::verified,
                                   {"diag.dotActive", {{"agent", "Nova"}}},
                                   {"diag.verified", {{"agent", "Nova"}}}}},
                      VerdictCase{"SameAgentOtherQueryIsNoNewAddress",
                                  agentPage(),
                                  {AGENT + "?model=x", true, "ChatGPT Ravo", AGENT, "Vantrel"},
                                  {true,
                                   std::nullopt,
                                   "Vantrel",
                                   LoginVerdict::verified,
                                   {"diag.dotActive", {{"agent", "Vantrel"}}},
                                   VERIFIED_VANTREL}},
                      VerdictCase{"ChatTitleAndEmptyTitleNameNoAgent",
                                  agentPage([](auto& p) { p.title = "ChatGPT"; }),
                                  {AGENT, true, "ChatGPT Ravo", std::nullopt, "Vantrel"},
                                  {true,
                                   AGENT,
                                   std::nullopt,
                                   LoginVerdict::verified,
                                   {"diag.dotActive", {{"agent", "Vantrel"}}},
                                   VERIFIED_VANTREL}},
                      VerdictCase{"LoginButtonWinsOverTheCookie",
                                  agentPage([](auto& p) { p.hasLoginBtn = true; }),
                                  {AGENT, true, "ChatGPT Ravo", AGENT, "Vantrel"},
                                  {true,
                                   std::nullopt,
                                   "Vantrel",
                                   LoginVerdict::loginMissing,
                                   {},
                                   {"diag.loginMissing", {{"service", "ChatGPT Ravo"}}}}},
                      VerdictCase{"OtherPageOfTheServiceNamesItsHost",
                                  [] {
                                    // A page of the service that is no agent page: it has no
                                    // title, composer or prompt. With the cookie it is still
                                    // verified, the identity names its host, and the diagnostic
                                    // falls back to the stored name.
                                    ProbePage p;
                                    p.host = "grok.com";
                                    p.path = "/chat";
                                    return p;
                                  }(),
                                  {"https://grok.com/chat", true, "GrokBot", std::nullopt, "GrokBot (Agente Único)"},
                                  {false,
                                   std::nullopt,
                                   std::nullopt,
                                   LoginVerdict::verified,
                                   {"diag.sessionAt", {{"host", "grok.com"}}},
                                   {"diag.verified", {{"agent", "GrokBot (Agente Único)"}}}}},
                      VerdictCase{"NoCookieAndNoComposerLeavesTheLastVerdict",
                                  agentPage([](auto& p) { p.hasPrompt = false; }),
                                  {AGENT, false, "ChatGPT Ravo", AGENT, "Vantrel"},
                                  {true, std::nullopt, "Vantrel", LoginVerdict::unchanged, {}, {}}},
                      VerdictCase{"ACookieBeforeAnyPageGivesNoVerdict",
                                  ProbePage{},
                                  {"", true, "ChatGPT Ravo", AGENT, "Vantrel"},
                                  {false, std::nullopt, std::nullopt, LoginVerdict::unchanged, {}, {}}}),
    [](const auto& param) { return std::string(param.param.name); });

// Only JSON booleans set a flag, so "yes" leaves hasLoginBtn false. b64DataUrl is taken out of the
// page's dom into its own field.
TEST(ReadProbePage, TakesWhatThePageSaysAndFallsBackToTheViewsAddress) {
  auto p = readProbePage(R"({"host":"chatgpt.com","path":"/ravo/x","title":"T","hasPrompt":true,
                             "hasLoginBtn":"yes","b64DataUrl":"data:image/png;base64,AA"})",
                         "https://other.example/ignored");
  EXPECT_EQ(p.host, "chatgpt.com");
  EXPECT_EQ(p.path, "/ravo/x");
  EXPECT_TRUE(p.hasPrompt);
  EXPECT_FALSE(p.hasLoginBtn);  // Not a boolean.
  EXPECT_EQ(p.b64DataUrl, "data:image/png;base64,AA");
  EXPECT_FALSE(p.dom.contains("b64DataUrl"));
  // No reply, a non-object and broken JSON all fall back to the view's address, with its query
  // dropped from the path and every flag left false.
  for (const std::optional<std::string>& unreadable :
       {std::optional<std::string>{}, std::optional<std::string>("[1]"), std::optional<std::string>("{")}) {
    auto q = readProbePage(unreadable, "https://grok.com/chat?x=1");
    EXPECT_EQ(q.host, "grok.com");
    EXPECT_EQ(q.path, "/chat");
    EXPECT_FALSE(q.hasPrompt);
  }
}

}  // namespace
}  // namespace viri
