// The session probe: every few seconds, and after every page load, tells whether a
// real, logged-in session of the selected assistant is present and as which
// account, and serves the developer's request files first.
#include <algorithm>
#include <cctype>

#include "app/real_store.h"
#include "core/file_util.h"
#include "core/text_util.h"
#include "websession/page_scripts.h"
#include "websession/probe_verdict.h"

namespace viri {

namespace {

constexpr std::size_t MAX_REQUEST_BYTES = 4u << 20;

// A request file the developer dropped: read only from a regular file of this
// user's own, never through a link. Anything else is left where it is, untouched.
std::optional<std::string> readRequest(const std::filesystem::path& path) {
  auto read = readFileChecked(path, {MAX_REQUEST_BYTES, /*noLinks=*/true, /*ownOnly=*/true});
  if (read.status != ReadStatus::ok) return std::nullopt;
  return std::move(read.text);
}

// A request file holding a JSON object whose members are all strings.
std::optional<StringObject> readStringObject(const std::filesystem::path& path) {
  auto text = readRequest(path);
  if (!text) return std::nullopt;
  return parseStringObject(*text);
}

std::optional<std::string> readUtf8(const std::filesystem::path& path) {
  auto text = readRequest(path);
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

}  // namespace

void RealVirirodadStore::probeRealSession() {
  if (serveDeveloperRequests()) return;
  const auto assistant = currentAssistant();
  std::weak_ptr<RealVirirodadStore> weak = weak_from_this();
  webView_->getAllCookies([weak, assistant](std::vector<Cookie> cookies) {
    auto store = weak.lock();
    // A switch in the meantime makes this probe's service the wrong one to judge.
    if (!store || store->currentAssistant().id != assistant.id) return;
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
    if (claimRequest(evalFile, *script)) {
      webView_->evaluateJavaScript(*script, [outFile = dir / "eval-output.json"](ScriptResult r) {
        const Json out = {{"result", r.value.value_or("")}, {"error", r.error}};
        if (auto bytes = writePrettyJson(out)) atomicWriteFile(outFile, *bytes, FileAccess::privateToUser);
      });
    }
  }

  const auto appearanceFile = dir / "watch-appearance.json";
  if (auto request = readStringObject(appearanceFile); request && claimRequest(appearanceFile, "appearance")) {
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
    if (auto it = request->find("assistantId"); it != request->end() && claimRequest(selectFile, it->second)) {
      if (it->second != config->selectedAssistantId) {
        selectAssistant(it->second);
        return true;
      }
    }
  }

  const auto promptFile = dir / "test-prompt.txt";
  if (auto text = readUtf8(promptFile)) {
    auto prompt = trimWhitespace(*text);
    if (!prompt.empty() && claimRequest(promptFile, prompt)) {
      sendPromptToRealWebSession(prompt);
      return true;
    }
  }
  return false;
}

// A request is acted on only once its file is gone: one that cannot be removed (a
// folder the program may not write, an immutable file) would otherwise be acted on
// at every probe. Such a file is skipped, and noted in the debug log once.
bool RealVirirodadStore::claimRequest(const std::filesystem::path& path, const std::string& content) {
  std::error_code ec;
  if (std::filesystem::remove(path, ec)) return true;
  if (!ec) return false;  // Gone already: someone else took it.
  const std::string key = path.filename().string() + '\n' + std::to_string(std::hash<std::string>{}(content));
  if (stuckRequestsNoted_.insert(key).second) {
    writeWebViewDebugLog({{"phase", "requestNotRemoved"}, {"file", path.filename().string()}, {"error", ec.message()}});
  }
  return false;
}

void RealVirirodadStore::evaluateProbe(const AssistantDefinition& assistant, const std::vector<Cookie>& serviceCookies,
                                       const std::optional<std::string>& loginCookie, const ScriptResult& result) {
  // The page answered after a switch of assistant: it speaks for the old one.
  if (currentAssistant().id != assistant.id) return;
  const std::string viewURL = webView_->url();
  const ProbePage page = readProbePage(result.value, viewURL);
  std::optional<std::string> storedAgentURL;
  if (auto it = config->customURLs.find("ravo"); it != config->customURLs.end()) storedAgentURL = it->second;
  const ProbeVerdict verdict =
      judgeProbe(page, {viewURL, loginCookie.has_value(), assistant.serviceName, storedAgentURL, config->dotAgentName});

  if (!page.b64DataUrl.empty()) saveDotMascotBase64ToDisk(page.b64DataUrl);
  if (verdict.agentURL) {
    config.mutate([&](LocalVirirodadConfig& c) { c.customURLs["ravo"] = *verdict.agentURL; });
    saveConfigToDisk();
  }
  if (verdict.agentName) config.mutate([&](LocalVirirodadConfig& c) { c.dotAgentName = *verdict.agentName; });

  proactiveCheck(page.latestBubble);

  if (!liveDotMascotImage.get() && !didAttemptInitialMascotFetch_ && verdict.onAgentPage && page.hasDotComposer) {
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

  switch (verdict.login) {
    case LoginVerdict::unchanged:
      return;
    case LoginVerdict::loginMissing:
      realConnectionVerified.set(false);
      verifiedAccountIdentity.set("");
      showConnectionDiagnostic(env_.l10n->t(verdict.diagnostic.key, verdict.diagnostic.values));
      return;
    case LoginVerdict::verified:
      break;
  }
  const std::string identity = env_.l10n->t(verdict.identity.key, verdict.identity.values);
  realConnectionVerified.set(true);
  verifiedAccountIdentity.set(identity);
  showConnectionDiagnostic(env_.l10n->t(verdict.diagnostic.key, verdict.diagnostic.values));
  const auto& accounts = config->verifiedAccounts;
  const bool unchanged =
      accounts.size() == 1 && accounts.begin()->first == assistant.id && accounts.begin()->second == identity;
  if (!unchanged) {
    config.mutate([&](LocalVirirodadConfig& c) { c.verifiedAccounts = {{assistant.id, identity}}; });
    saveConfigToDisk();
  }
}

}  // namespace viri
