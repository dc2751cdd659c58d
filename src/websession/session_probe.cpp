// The session probe: every few seconds, and after every page load, tells whether a
// real, logged-in session of the selected assistant is present and as which
// account, and serves the developer's request files first.
#include <algorithm>
#include <cctype>

#include "app/real_store.h"
#include "core/file_util.h"
#include "core/text_util.h"
#include "websession/page_scripts.h"

namespace viri {

namespace {

constexpr std::size_t MAX_REQUEST_BYTES = 4u << 20;
constexpr std::size_t MAX_PROBE_RESULT_BYTES = 16u << 20;
constexpr std::string_view AGENT_PATH_PREFIX = "/ravo/";

void removeQuietly(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

// A request file holding a JSON object whose members are all strings.
std::optional<StringObject> readStringObject(const std::filesystem::path& path) {
  auto text = readFileLimited(path, MAX_REQUEST_BYTES);
  if (!text) return std::nullopt;
  return parseStringObject(*text);
}

std::optional<std::string> readUtf8(const std::filesystem::path& path) {
  auto text = readFileLimited(path, MAX_REQUEST_BYTES);
  if (!text || !isValidUtf8(*text)) return std::nullopt;
  return text;
}

// The first service cookie whose name holds one of the service's login cookie names.
std::optional<std::string> findLoginCookie(const AssistantDefinition& assistant, const std::vector<Cookie>& cookies) {
  std::vector<std::string> needles;
  for (const auto& n : assistant.authCookieNames) needles.push_back(asciiLower(n));
  for (const char* n : {"session-token", "auth_token", "sso"}) needles.emplace_back(n);
  for (const auto& c : cookies) {
    const auto name = asciiLower(c.name);
    for (const auto& needle : needles) {
      if (name.find(needle) != std::string::npos) return c.name;
    }
  }
  return std::nullopt;
}

struct ProbePage {
  std::string host;
  std::string path;
  std::string title;
  bool hasDotComposer = false;
  bool hasPrompt = false;
  bool hasVoiceBtn = false;
  bool hasLoginBtn = false;
  std::string latestBubble;
  std::string b64DataUrl;
  Json dom = Json::object();  // What the page reported, for the debug log.
};

ProbePage readProbePage(const ScriptResult& result, const std::string& viewURL) {
  ProbePage page;
  if (auto url = Url::parse(viewURL)) {
    page.host = url->host;
    page.path = url->path;
  }
  if (!result.value) return page;
  auto parsed = parseJsonLimited(*result.value, {MAX_PROBE_RESULT_BYTES, 32});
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

}  // namespace

void RealVirirodadStore::probeRealSession() {
  if (serveDeveloperRequests()) return;
  const auto assistant = currentAssistant();
  std::weak_ptr<RealVirirodadStore> weak = weak_from_this();
  webView_->getAllCookies([weak, assistant](std::vector<Cookie> cookies) {
    auto store = weak.lock();
    if (!store) return;
    std::vector<Cookie> service;
    for (auto& c : cookies) {
      const auto domain = asciiLower(c.domain);
      const bool ours = std::any_of(assistant.cookieDomains.begin(), assistant.cookieDomains.end(),
                                    [&](const std::string& d) { return domain.find(d) != std::string::npos; });
      if (ours) service.push_back(std::move(c));
    }
    auto login = findLoginCookie(assistant, service);
    store->webView_->evaluateJavaScript(std::string(pageScript("session_probe")),
                                        [weak, assistant, service, login](ScriptResult result) {
                                          if (auto s = weak.lock()) s->evaluateProbe(assistant, service, login, result);
                                        });
  });
}

// Returns true when a request ends this probe.
bool RealVirirodadStore::serveDeveloperRequests() {
  const auto& dir = env_.devDir;

  const auto evalFile = dir / "eval-debug.js";
  if (auto script = readUtf8(evalFile); script && !script->empty()) {
    removeQuietly(evalFile);
    webView_->evaluateJavaScript(*script, [outFile = dir / "eval-output.json"](ScriptResult r) {
      const Json out = {{"result", r.value.value_or("")}, {"error", r.error}};
      if (auto bytes = writePrettyJson(out)) atomicWriteFile(outFile, *bytes);
    });
  }

  const auto appearanceFile = dir / "watch-appearance.json";
  if (auto request = readStringObject(appearanceFile)) {
    removeQuietly(appearanceFile);
    if (auto it = request->find("mascotName"); it != request->end() && !it->second.empty()) {
      selectOfficialDotMascot(it->second);
    }
    if (auto it = request->find("colorName"); it != request->end() && !it->second.empty()) {
      config.mutate([&](LocalVirirodadConfig& c) { c.selectedDotColor = it->second; });
      saveConfigToDisk();
      applyDotAppearanceInWebSession(std::nullopt, it->second);
    }
  }

  const auto selectFile = dir / "account-select.json";
  if (auto request = readStringObject(selectFile)) {
    if (auto it = request->find("assistantId"); it != request->end()) {
      removeQuietly(selectFile);
      if (it->second != config->selectedAssistantId) {
        selectAssistant(it->second);
        return true;
      }
    }
  }

  const auto promptFile = dir / "test-prompt.txt";
  if (auto text = readUtf8(promptFile)) {
    auto prompt = trimWhitespace(*text);
    if (!prompt.empty()) {
      removeQuietly(promptFile);
      sendPromptToRealWebSession(prompt);
      return true;
    }
  }
  return false;
}

void RealVirirodadStore::evaluateProbe(const AssistantDefinition& assistant, const std::vector<Cookie>& serviceCookies,
                                       const std::optional<std::string>& loginCookie, const ScriptResult& result) {
  const std::string viewURL = webView_->url();
  const ProbePage page = readProbePage(result, viewURL);
  const bool onAgentPage = page.path.starts_with(AGENT_PATH_PREFIX);

  if (!page.b64DataUrl.empty()) saveDotMascotBase64ToDisk(page.b64DataUrl);

  if (onAgentPage && !viewURL.empty()) {
    if (auto it = config->customURLs.find("ravo"); it == config->customURLs.end() || it->second != viewURL) {
      config.mutate([&](LocalVirirodadConfig& c) { c.customURLs["ravo"] = viewURL; });
      saveConfigToDisk();
    }
    if (!page.title.empty() && page.title != "ChatGPT") {
      config.mutate([&](LocalVirirodadConfig& c) { c.dotAgentName = page.title; });
    }
  }

  proactiveCheck(page.latestBubble);

  if (!liveDotMascotImage.get() && !didAttemptInitialMascotFetch_ && onAgentPage && page.hasDotComposer) {
    didAttemptInitialMascotFetch_ = true;
    applyDotAppearanceInWebSession(config->selectedDotMascot, config->selectedDotColor);
  }

  if (activityState.get() == MascotActivityState::idle && !pollTimer_.pending()) {
    writeWebViewDebugLog({{"phase", "probeRealSession"},
                          {"cookieCount", serviceCookies.size()},
                          {"authCookie", loginCookie.value_or("NONE")},
                          {"dom", page.dom}});
  }

  domPromptReady.set(page.hasPrompt || page.hasVoiceBtn);
  if (!viewURL.empty()) currentURLString.set(viewURL);

  if (page.hasLoginBtn) {
    realConnectionVerified.set(false);
    verifiedAccountIdentity.set("");
    connectionDiagnostic.set(env_.l10n->t("diag.loginMissing", {{"service", assistant.serviceName}}));
    return;
  }
  if (!loginCookie && !page.hasPrompt) return;  // Not signed in: the previous verdict stands.
  // Before the first page has loaded there is no page to speak for: a login cookie
  // alone would name an account "on" no host at all.
  if (page.host.empty()) return;

  const std::string identity = onAgentPage ? env_.l10n->t("diag.dotActive", {{"agent", config->dotAgentName}})
                                           : env_.l10n->t("diag.sessionAt", {{"host", page.host}});
  realConnectionVerified.set(true);
  verifiedAccountIdentity.set(identity);
  connectionDiagnostic.set(env_.l10n->t("diag.verified", {{"agent", config->dotAgentName}}));
  const auto& accounts = config->verifiedAccounts;
  const bool unchanged =
      accounts.size() == 1 && accounts.begin()->first == assistant.id && accounts.begin()->second == identity;
  if (!unchanged) {
    config.mutate([&](LocalVirirodadConfig& c) { c.verifiedAccounts = {{assistant.id, identity}}; });
    saveConfigToDisk();
  }
}

}  // namespace viri
