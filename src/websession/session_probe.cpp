/*
 * Gathers what the session probe judges and applies the verdict. A scheduler timer ticks every
 * three seconds. Each tick either pings the page, asks it whether its document changed, or reads
 * cookies and the page's report afresh. read() keeps the cookies of the assistant's domains, picks
 * a login cookie, runs the session_probe script and stores a Reading. evaluate() hands the page
 * and its context to judgeProbe() and writes the verdict into published state and the
 * configuration, saving through the host. Engine callbacks hold the probe weakly and drop answers
 * meant for an assistant that is no longer selected.
 */
#include "websession/session_probe.h"

#include <algorithm>

#include "core/text_util.h"
#include "websession/page_scripts.h"
#include "websession/probe_verdict.h"

namespace viri {

namespace {

// The first service cookie whose name holds one of the service's login cookie names.
std::optional<std::string> findLoginCookie(const AssistantDefinition& assistant, const std::vector<Cookie>& cookies) {
  // Matching is by substring, case-insensitive: a cookie named "__Secure-Session-Token" matches
  // "session-token". Cookie order wins over needle order, and the cookie's original name is
  // returned.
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

// Seconds between ticks, and the slack the scheduler may take on each.
constexpr double REPEAT_INTERVAL = 3.0;
constexpr double REPEAT_TOLERANCE = 0.5;

}  // namespace

SessionProbe::SessionProbe(Parts parts)
    : scheduler_(parts.scheduler),
      view_(parts.view),
      l10n_(parts.l10n),
      config_(parts.config),
      realConnectionVerified_(parts.realConnectionVerified),
      verifiedAccountIdentity_(parts.verifiedAccountIdentity),
      domPromptReady_(parts.domPromptReady),
      currentURLString_(parts.currentURLString),
      activityState_(parts.activityState),
      liveDotMascotImage_(parts.liveDotMascotImage),
      mascotAwake_(parts.mascotAwake),
      host_(std::move(parts.host)) {}

void SessionProbe::startRepeating() {
  repeat_ = scheduler_.every(REPEAT_INTERVAL, REPEAT_TOLERANCE, [this] { repeat(); });
  // Observers hear the new value before it takes effect: probe once it has.
  awakeSubscription_ = mascotAwake_.observe([this](bool awake) {
    // Only a wake fires this: true arriving while the stored value is still false. after(0) defers
    // the read until the new value is in place.
    if (awake && !mascotAwake_.get()) wakeProbe_ = scheduler_.after(0, [this] { probe(); });
  });
  // Forces the next refresh() to read again instead of judging the stored reading.
  cookieSubscription_ = view_.observeCookies([this] { cookiesChanged_ = true; });
}

void SessionProbe::repeat() {
  bool readPage = true;
  if (mascotAwake_.get()) {
    asleepTicks_ = 0;
  } else {
    // With ASLEEP_PROBE_EVERY at 10, asleep ticks 1 to 9 only ping and tick 10 reads. At three
    // seconds a tick, a sleeping mascot's page is read about every thirty seconds.
    readPage = ++asleepTicks_ % ASLEEP_PROBE_EVERY == 0;
  }
  auto host = host_.lock();
  // Request files are served before the page is touched. A true answer skips this tick's page
  // work, and so does a host that is gone.
  if (!host || host->serveDeveloperRequests()) return;
  if (!readPage) {
    // The least the page can be asked: the engine learns from the answer, or its
    // absence, that a page process has stopped answering.
    view_.evaluateJavaScript(std::string(LIVENESS_PING), [](const ScriptResult&) {});
    return;
  }
  refresh();
}

bool SessionProbe::lastReadingOutdated() const {
  return !lastReading_ || cookiesChanged_ || lastReading_->url != view_.url() ||
         lastReading_->assistant.id != currentAssistantFor(config_.get()).id;
}

void SessionProbe::refresh() {
  // The counter advances only when the reading is still current, because || short-circuits. After
  // ten such ticks a full read happens even if the page keeps saying nothing changed.
  if (lastReadingOutdated() || ++ticksSinceReading_ >= REREAD_EVERY) {
    read();
    return;
  }
  // Asking is also what tells a hung page process, as the ping does.
  std::weak_ptr<SessionProbe> weak = weak_from_this();
  view_.evaluateJavaScript(std::string(pageScript("page_changed")), [weak](const ScriptResult& changed) {
    auto probe = weak.lock();
    if (!probe) return;
    // Only "0" means unchanged. Another value, or none at all, leads to a read. Outdatedness is
    // checked again because cookies or the address may have changed while the script ran.
    if (changed.value != "0" || probe->lastReadingOutdated()) {
      probe->read();
      return;
    }
    // A copy: judging may lead to a new reading.
    const Reading last = *probe->lastReading_;
    probe->evaluate(last.assistant, last.serviceCookies, last.loginCookie, last.result);
  });
}

void SessionProbe::probe() {
  auto host = host_.lock();
  if (!host || host->serveDeveloperRequests()) return;
  read();
}

void SessionProbe::read() {
  // Both are reset before the asynchronous reads, so changes that arrive meanwhile count toward
  // the next refresh.
  ticksSinceReading_ = 0;
  cookiesChanged_ = false;
  const auto assistant = currentAssistantFor(config_.get());
  std::weak_ptr<SessionProbe> weak = weak_from_this();
  view_.getAllCookies([weak, assistant](std::vector<Cookie> cookies) {
    auto probe = weak.lock();
    // A switch in the meantime makes this probe's service the wrong one to judge.
    if (!probe || currentAssistantFor(probe->config_.get()).id != assistant.id) return;
    std::vector<Cookie> service;
    for (auto& c : cookies) {
      const auto domain = asciiLower(c.domain);
      // Lowercased cookie domains are matched by substring against cookieDomains as they are
      // written.
      const bool ours = std::any_of(assistant.cookieDomains.begin(), assistant.cookieDomains.end(),
                                    [&](const std::string& d) { return domain.find(d) != std::string::npos; });
      if (ours) service.push_back(std::move(c));
    }
    auto login = findLoginCookie(assistant, service);
    probe->view_.evaluateJavaScript(std::string(pageScript("session_probe")),
                                    [weak, assistant, service, login](ScriptResult result) {
                                      auto p = weak.lock();
                                      if (!p) return;
                                      // Only a page that answered is worth judging again; anything else is read anew.
                                      if (result.value) {
                                        // The reading keeps the view's address at answer time,
                                        // which lastReadingOutdated() later compares.
                                        p->lastReading_ = Reading{assistant, p->view_.url(), service, login, result};
                                      } else {
                                        p->lastReading_.reset();
                                      }
                                      p->evaluate(assistant, service, login, result);
                                    });
  });
}

void SessionProbe::evaluate(const AssistantDefinition& assistant, const std::vector<Cookie>& serviceCookies,
                            const std::optional<std::string>& loginCookie, const ScriptResult& result) {
  auto host = host_.lock();
  if (!host) return;
  // The page answered after a switch of assistant: it speaks for the old one.
  if (currentAssistantFor(config_.get()).id != assistant.id) return;
  const std::string viewURL = view_.url();
  const ProbePage page = readProbePage(result.value, viewURL);
  std::optional<std::string> storedAgentURL;
  // The address stored under "ravo" goes to the judgement. An agent address in the verdict is
  // written back under the same key and saved.
  if (auto it = config_->customURLs.find("ravo"); it != config_->customURLs.end()) storedAgentURL = it->second;
  const ProbeVerdict verdict = judgeProbe(
      page, {viewURL, loginCookie.has_value(), assistant.serviceName, storedAgentURL, config_->dotAgentName});

  if (!page.b64DataUrl.empty()) host->saveDotMascotBase64ToDisk(page.b64DataUrl);
  if (verdict.agentURL) {
    config_.mutate([&](LocalVirirodadConfig& c) { c.customURLs["ravo"] = *verdict.agentURL; });
    host->saveConfigToDisk();
  }
  // Announced only when it changes: every view of the configuration follows it.
  if (verdict.agentName && *verdict.agentName != config_->dotAgentName) {
    config_.mutate([&](LocalVirirodadConfig& c) { c.dotAgentName = *verdict.agentName; });
  }

  host->proactiveCheck(page.latestBubble);

  // At most one attempt in this probe's life, and only without a live image, on the agent page,
  // with a composer present.
  if (!liveDotMascotImage_.get() && !didAttemptInitialMascotFetch_ && verdict.onAgentPage && page.hasDotComposer) {
    didAttemptInitialMascotFetch_ = true;
    host->applyDotAppearanceInWebSession(config_->selectedDotMascot, config_->selectedDotColor);
  }

  // The debug record is written only while the mascot is idle and no answer is awaited.
  if (activityState_.get() == MascotActivityState::idle && !host->isAwaitingAnswer()) {
    host->writeWebViewDebugLog({{"phase", "probeRealSession"},
                                {"cookieCount", serviceCookies.size()},
                                {"authCookie", loginCookie.value_or("NONE")},
                                {"dom", page.dom}});
  }

  domPromptReady_.set(page.hasPrompt || page.hasVoiceBtn);
  // An empty address leaves the last published one in place.
  if (!viewURL.empty()) currentURLString_.set(viewURL);

  switch (verdict.login) {
    // Nothing published about the login changes, so an earlier verification stands.
    case LoginVerdict::unchanged:
      return;
    case LoginVerdict::loginMissing:
      realConnectionVerified_.set(false);
      verifiedAccountIdentity_.set("");
      host->showConnectionDiagnostic(l10n_.t(verdict.diagnostic.key, verdict.diagnostic.values));
      return;
    case LoginVerdict::verified:
      break;
  }
  const std::string identity = l10n_.t(verdict.identity.key, verdict.identity.values);
  realConnectionVerified_.set(true);
  verifiedAccountIdentity_.set(identity);
  host->showConnectionDiagnostic(
      host->pageContractFault().value_or(l10n_.t(verdict.diagnostic.key, verdict.diagnostic.values)));
  const auto& accounts = config_->verifiedAccounts;
  // The configuration is rewritten only when it is not exactly this one account. Rewriting
  // replaces the whole map, so entries of other assistants are dropped, and it saves to disk only
  // then instead of on every tick.
  const bool unchanged =
      accounts.size() == 1 && accounts.begin()->first == assistant.id && accounts.begin()->second == identity;
  if (!unchanged) {
    config_.mutate([&](LocalVirirodadConfig& c) { c.verifiedAccounts = {{assistant.id, identity}}; });
    host->saveConfigToDisk();
  }
}

}  // namespace viri
