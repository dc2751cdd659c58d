#include "websession/probe_verdict.h"

#include "core/url.h"

namespace viri {

namespace {
constexpr std::size_t MAX_PROBE_RESULT_BYTES = 16u << 20;
constexpr std::string_view AGENT_PATH_PREFIX = "/ravo/";
// The chat application's own title, which names no agent.
constexpr std::string_view CHAT_TITLE = "ChatGPT";
}  // namespace

ProbePage readProbePage(const std::optional<std::string>& scriptValue, const std::string& viewURL) {
  ProbePage page;
  if (auto url = Url::parse(viewURL)) {
    page.host = url->host;
    page.path = url->path;
  }
  if (!scriptValue) return page;
  auto parsed = parseJsonLimited(*scriptValue, {MAX_PROBE_RESULT_BYTES, 32});
  if (!parsed || !parsed->is_object()) return page;
  const Json& o = *parsed;
  auto flag = [&o](const char* key) {
    auto it = o.find(key);
    return it != o.end() && it->is_boolean() && it->get<bool>();
  };
  auto text = [&o](const char* key) {
    auto it = o.find(key);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  page.hasDotComposer = flag("hasDotComposer");
  page.hasPrompt = flag("hasPrompt");
  page.hasVoiceBtn = flag("hasVoiceBtn");
  page.hasLoginBtn = flag("hasLoginBtn");
  page.title = text("title");
  page.latestBubble = text("latestBubble");
  page.b64DataUrl = text("b64DataUrl");
  if (auto it = o.find("host"); it != o.end() && it->is_string()) page.host = it->get<std::string>();
  if (auto it = o.find("path"); it != o.end() && it->is_string()) page.path = it->get<std::string>();
  page.dom = o;
  page.dom.erase("b64DataUrl");
  return page;
}

ProbeVerdict judgeProbe(const ProbePage& page, const ProbeContext& context) {
  ProbeVerdict verdict;
  verdict.onAgentPage = page.path.starts_with(AGENT_PATH_PREFIX);
  std::string agentName = context.agentName;
  if (verdict.onAgentPage && !context.viewURL.empty()) {
    // The agent is its page, not the query or fragment it was reached with: a query
    // kept here would be loaded again at every start.
    std::string agentURL = context.viewURL.substr(0, context.viewURL.find_first_of("?#"));
    if (context.storedAgentURL != agentURL) verdict.agentURL = std::move(agentURL);
    if (!page.title.empty() && page.title != CHAT_TITLE) verdict.agentName = agentName = page.title;
  }

  if (page.hasLoginBtn) {
    verdict.login = LoginVerdict::loginMissing;
    verdict.diagnostic = {"diag.loginMissing", {{"service", context.serviceName}}};
    return verdict;
  }
  // Not signed in as far as anything shows: the last verdict stands.
  if (!context.hasLoginCookie && !page.hasPrompt) return verdict;
  // Before the first page has loaded there is no page to speak for: a login cookie
  // alone would name an account "on" no host at all.
  if (page.host.empty()) return verdict;

  verdict.login = LoginVerdict::verified;
  verdict.identity = verdict.onAgentPage ? LocalizedText{"diag.dotActive", {{"agent", agentName}}}
                                         : LocalizedText{"diag.sessionAt", {{"host", page.host}}};
  verdict.diagnostic = {"diag.verified", {{"agent", agentName}}};
  return verdict;
}

}  // namespace viri
