#include "app/real_store.h"

#include "core/file_util.h"

namespace viri {

namespace {
constexpr double VERIFY_INTERVAL = 3.0;
constexpr double VERIFY_TOLERANCE = 0.5;
constexpr double METER_INTERVAL = 0.2;
constexpr double METER_TOLERANCE = 0.1;
constexpr double FIRST_LOCK_DELAY = 0.2;
constexpr double STARTUP_SUBTITLE_HIDE = 6.0;
constexpr int HIDDEN_HOST_X = 40;
constexpr int HIDDEN_HOST_Y = 40;

std::string permissionsSummary(const std::string& hostName) {
  const std::string machine = hostName.empty() ? std::string("localhost") : hostName;
  return "Vantrel's computer · " + machine + " · Calendar · Drive · Slack";
}
}  // namespace

RealVirirodadStore::RealVirirodadStore(StoreEnvironment env)
    : config(makeDefaultConfig(formatIso8601(env.scheduler->wallNow()))),
      connectionDiagnostic(env.l10n->t("diag.checking")),
      activePermissionsSummary(permissionsSummary(env.hostName)),
      currentURLString(std::string(DEFAULT_DOT_AGENT_URL)),
      env_(std::move(env)),
      lastWebActivity_(env_.scheduler->now()) {}

std::shared_ptr<RealVirirodadStore> RealVirirodadStore::create(StoreEnvironment env) {
  std::shared_ptr<RealVirirodadStore> store(new RealVirirodadStore(std::move(env)));
  store->start();
  return store;
}

void RealVirirodadStore::start() {
  auto self = shared_from_this();
  Scheduler& sched = *env_.scheduler;

  WebViewConfiguration webConfig;
  webView_ = env_.webEngine->createWebView(webConfig);
  hiddenHostWindow_ =
      env_.webEngine->createHiddenHostWindow(HIDDEN_HOST_X, HIDDEN_HOST_Y, webConfig.width, webConfig.height);

  webView_->setDelegate(std::weak_ptr<WebViewDelegate>(self));
  webView_->setCustomUserAgent(WEB_USER_AGENT);
  integrityLock_ = std::make_shared<IntegrityLock>(IntegrityLock::Parts{sched, *webView_, *env_.webEngine, *env_.l10n,
                                                                        std::weak_ptr<IntegrityLockHost>(self),
                                                                        std::weak_ptr<WebViewDelegate>(self)});
  reattachWebViewToHiddenHost();

  // The views see the initial values through the main loop too, so the probe that
  // the initial "not loading" triggers runs just after start-up, not inside it.
  auto onProgress = weakly(self, [](RealVirirodadStore& s, double p) { s.loadProgress.set(p); });
  auto onLoading = weakly(self, [](RealVirirodadStore& s, bool loading) {
    s.isLoadingPage.set(loading);
    if (!loading) s.probeRealSession();
  });
  sched.post([onProgress, progress = webView_->estimatedProgress()] { onProgress(progress); });
  sched.post([onLoading, loading = webView_->isLoading()] { onLoading(loading); });
  cancellables_.push_back(
      webView_->observeProgress([&sched, onProgress](double p) { sched.post([onProgress, p] { onProgress(p); }); }));
  cancellables_.push_back(
      webView_->observeLoading([&sched, onLoading](bool l) { sched.post([onLoading, l] { onLoading(l); }); }));

  configStore_ = std::make_shared<ConfigurationStore>(ConfigurationStore::Parts{
      sched, *env_.l10n, config, lastSavedFlash, localConfigPath, env_.devDir, env_.userConfigDir,
      weakly(self, [](RealVirirodadStore& s) { s.syncWithControlCenterBridge(); })});

  env_.l10n->setLanguage(std::nullopt);
  loadConfigFromDisk();
  loadSavedDotMascotImageFromDisk();
  scheduleSubtitleHide(STARTUP_SUBTITLE_HIDE);

  firstLockTask_ = sched.after(FIRST_LOCK_DELAY, weakly(self, [](RealVirirodadStore& s) {
                                 s.enforceSingleAccountLock(weakly(s.shared_from_this(), [](RealVirirodadStore& t) {
                                   t.loadSelectedAssistantWebSession();
                                 }));
                               }));
  verifyTimer_ =
      sched.every(VERIFY_INTERVAL, VERIFY_TOLERANCE, weakly(self, [](RealVirirodadStore& s) { s.probeRealSession(); }));
  meterTimer_ =
      sched.every(METER_INTERVAL, METER_TOLERANCE, weakly(self, [](RealVirirodadStore& s) { s.meterTick(); }));
}

void RealVirirodadStore::meterTick() {
  const bool speaking = env_.synthesizer && env_.synthesizer->isSpeaking();
  if (speaking && activityState.get() != MascotActivityState::speaking) {
    activityState.set(MascotActivityState::speaking);
  } else if (!speaking && activityState.get() == MascotActivityState::speaking) {
    activityState.set(MascotActivityState::idle);
  }
  restWebSessionIfIdle();
}

BorderAccent RealVirirodadStore::activeAccent() const {
  return borderAccentFromRaw(config->borderAccent).value_or(BorderAccent::cyan);
}

// The control center hears the state after every save.
void RealVirirodadStore::syncWithControlCenterBridge() {
  bridge_.sendState({config->selectedAssistantId, mascotName(), config->borderAccent, currentAssistant().serviceName,
                     realConnectionVerified.get(), verifiedAccountIdentity.get(), domPromptReady.get()});
}

// The configuration files, through the component that owns them.
std::vector<std::filesystem::path> RealVirirodadStore::configFileURLs() const {
  return configStore_->fileURLs();
}

void RealVirirodadStore::loadConfigFromDisk() {
  configStore_->load();
  if (!configStore_->warning().empty()) showConnectionDiagnostic(connectionDiagnostic.get());
}

void RealVirirodadStore::saveConfigToDisk() {
  configStore_->save();
}

void RealVirirodadStore::showConnectionDiagnostic(const std::string& text) {
  const auto& warning = configStore_->warning();
  if (warning.empty()) {
    connectionDiagnostic.set(text);
  } else {
    connectionDiagnostic.set(text.empty() ? warning : text + " · " + warning);
  }
}

}  // namespace viri
