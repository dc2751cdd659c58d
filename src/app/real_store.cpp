/*
 * Builds the store's published properties, then, once start() runs, the components that do the
 * work, and forwards a few operations (configuration, start at login, connection diagnostic) to
 * them. create() either starts at once or only loads a preview of the configuration; start() makes
 * the web session first, the rest of the components from its view and host window, then loads the
 * files and schedules the first account-locked page load. The lambdas handed to components capture
 * `this` and read members made later in start(), so they may run only after start() has finished.
 */
#include "app/real_store.h"

#include "core/file_util.h"

namespace viri {

namespace {
// Seconds start() waits before enforcing the account lock and loading the assistant's page for the
// first time.
constexpr double FIRST_LOCK_DELAY = 0.2;
// Seconds before the subtitle shown at start-up is hidden.
constexpr double STARTUP_SUBTITLE_HIDE = 6.0;

std::string permissionsSummary(const std::string& hostName) {
  // An empty host name becomes "localhost", so the machine field of the summary is never blank.
  const std::string machine = hostName.empty() ? std::string("localhost") : hostName;
  return "Vantrel's computer · " + machine + " · Calendar · Drive · Slack";
}
}  // namespace

// The published members are declared before env_ and so are initialised first; they read the
// parameter `env`, because env_ is only filled by the move at the end.
RealVirirodadStore::RealVirirodadStore(StoreEnvironment env)
    : config(makeDefaultConfig(formatIso8601(env.scheduler->wallNow()))),
      connectionDiagnostic(env.l10n->t("diag.checking")),
      activePermissionsSummary(permissionsSummary(env.hostName)),
      currentURLString(std::string(DEFAULT_DOT_AGENT_URL)),
      env_(std::move(env)) {}

std::shared_ptr<RealVirirodadStore> RealVirirodadStore::create(StoreEnvironment env, bool startNow) {
  // The constructor is private, so std::make_shared cannot reach it. The store must sit in a
  // shared_ptr before start(), which calls shared_from_this().
  std::shared_ptr<RealVirirodadStore> store(new RealVirirodadStore(std::move(env)));
  // Without startNow, a preview configuration found on disk is applied, and its language is set
  // before config so that views see both together.
  if (startNow) {
    store->start();
  } else if (auto preview = previewConfig(store->env_.devDir, store->env_.userConfigDir)) {
    // The panel shows the user's place, size, look and language from its first
    // frame; start() reads the files again for good.
    store->env_.l10n->setLanguage(preview->appLanguage);
    store->config.set(std::move(*preview));
  }
  return store;
}

// Makes the components in the order they depend on each other, then runs the
// start-up steps.
void RealVirirodadStore::start() {
  // start() runs once; later calls return here.
  if (started_) return;
  started_ = true;
  auto self = shared_from_this();
  Scheduler& sched = *env_.scheduler;
  L10n& l10n = *env_.l10n;
  // Subtitle changes feed the announcer. Push-to-talk holds it back, and so does a streaming
  // answer, so it is released only when both are off.
  announcerInputs_.push_back(subtitle.observe([this](const auto& text) { announcer_.subtitleChanged(text); }));
  announcerInputs_.push_back(
      isPushToTalk.observe([this](bool talking) { announcer_.hold(talking || answerStreaming_); }));

  // The session host comes first: its view and hidden host window are passed to every component
  // made below.
  session_ = SessionHost::create({sched, *env_.webEngine, l10n, config, currentURLString, isLoadingPage, loadProgress,
                                  isPushToTalk, activityState, self});
  WebView& view = session_->view();
  // The quiet check reads conversation_, made just below, and the synthesizer, which may be unset.
  // It counts as quiet only when the mascot is idle, the capsule is closed, no answer is awaited,
  // no page loads, nothing is spoken and the view sits in its hidden host.
  rest_ = std::make_unique<WebSessionRest>(WebSessionRest::Parts{sched, session_->hostWindow(), [this] {
    return activityState.get() == MascotActivityState::idle && !showCommandCapsule.get() &&
           !conversation_->isAwaitingAnswer() && !isLoadingPage.get() &&
           !(env_.synthesizer && env_.synthesizer->isSpeaking()) && session_->hostWindow().holds(session_->view());
  }});
  integrityLock_ = std::make_shared<IntegrityLock>(IntegrityLock::Parts{
      sched, view, session_->hostWindow(), *env_.webEngine, l10n, self, std::weak_ptr<WebViewDelegate>(self)});
  conversation_ = std::make_shared<Conversation>(
      Conversation::Parts{sched, view, session_->hostWindow(), l10n, bridge_, subtitles_, config,
                          realConnectionVerified, activityState, showCommandCapsule, commandInput, self});
  probe_ = std::make_shared<SessionProbe>(SessionProbe::Parts{sched, view, l10n, config, realConnectionVerified,
                                                              verifiedAccountIdentity, domPromptReady,
                                                              currentURLString, activityState, liveDotMascotImage,
                                                              mascotAwake, self});
  assistantSwitch_ = std::make_shared<AssistantSwitch>(
      AssistantSwitch::Parts{l10n, env_.alerts, config, realConnectionVerified, verifiedAccountIdentity, self});
  dotAppearance_ = std::make_shared<DotAppearance>(
      DotAppearance::Parts{sched, view, l10n, subtitles_, config, liveDotMascotImage, isUpdatingDotMascot,
                           env_.devDir.empty() ? env_.dataDir : env_.devDir, env_.readImage, self});
  speech_ = std::make_shared<SpeechOutput>(
      SpeechOutput::Parts{sched, view, l10n, env_.synthesizer, config, voiceNote, activityState, self});
  pushToTalk_ = std::make_shared<PushToTalk>(PushToTalk::Parts{sched, l10n, env_.recognition, env_.synthesizer,
                                                               isPushToTalk, activityState, showCommandCapsule,
                                                               subtitle, subtitles_, self});
  configStore_ = std::make_shared<ConfigurationStore>(ConfigurationStore::Parts{
      sched, l10n, config, lastSavedFlash, lastSaveFailed, localConfigPath, env_.devDir, env_.userConfigDir,
      weakly(self, [](RealVirirodadStore& s) { s.syncWithControlCenterBridge(); })});
  developerRequests_ = std::make_unique<DeveloperRequests>(
      env_.devDir, view, [this] { return config->selectedAssistantId; },
      DeveloperRequests::Actions{
          .selectDotMascot = [this](const std::string& name) { selectOfficialDotMascot(name); },
          .selectDotColor = [this](const std::string& name) { selectOfficialDotColor(name); },
          .selectAssistant = [this](const std::string& id) { selectAssistant(id); },
          .sendPrompt = [this](const std::string& prompt) { sendPromptToRealWebSession(prompt); },
          .writeDebugLog = [this](const Json& record) { writeWebViewDebugLog(record); },
      });

  // A missing installer is replaced, so Updates always receives one.
  if (!env_.installer) env_.installer = std::make_shared<NoBundleInstaller>();
  updates_ = std::make_shared<Updates>(sched, *env_.http, *env_.installer, subtitles_, l10n, env_.deployment,
                                       env_.appVersion, env_.processId, availableUpdate, isUpdating);

  // With no autostart file there is no entry, and readStartAtLogin() then publishes false.
  if (env_.autostartFile) autostart_ = std::make_unique<AutostartEntry>(*env_.autostartFile, env_.executable);
  readStartAtLogin();

  // The session starts only after every component exists, because the WebViewDelegate callbacks it
  // triggers forward to integrityLock_, conversation_ and session_.
  session_->start(std::weak_ptr<WebViewDelegate>(self));

  l10n.setLanguage(std::nullopt);
  loadConfigFromDisk();
  loadSavedDotMascotImageFromDisk();
  scheduleSubtitleHide(STARTUP_SUBTITLE_HIDE);

  // The handle is kept in firstLockTask_. Once the lock has been enforced, its completion loads
  // the selected assistant's page.
  firstLockTask_ = sched.after(FIRST_LOCK_DELAY, [this] {
    enforceSingleAccountLock(weakly(shared_from_this(), [](RealVirirodadStore& s) { s.loadSelectedAssistantWebSession(); }));
  });
  probe_->startRepeating();
  // The meter is made last. Each tick calls restWebSessionIfIdle(), and the last predicate is true
  // while the mascot sleeps or the web session rests.
  meter_ = std::make_unique<ActivityMeter>(
      sched, env_.synthesizer, activityState, [this] { return speech_->tracksAgentVoice(); },
      [this] { restWebSessionIfIdle(); }, [this] { return !mascotAwake.get() || webSessionAsleep(); });
}

void RealVirirodadStore::reloadUnderAccountLock() {
  // The popup is closed and the current load stopped before the lock is enforced again and the
  // page reloads.
  integrityLock_->closePopup();
  session_->view().stopLoading();
  enforceSingleAccountLock(weakly(shared_from_this(), [](RealVirirodadStore& s) { s.loadSelectedAssistantWebSession(); }));
}

BorderAccent RealVirirodadStore::activeAccent() const {
  // An accent string that does not parse falls back to cyan.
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
  // When loading left a warning, the current diagnostic is shown again so that the warning is
  // appended to it.
  if (!configStore_->warning().empty()) showConnectionDiagnostic(connectionDiagnostic.get());
}

void RealVirirodadStore::saveConfigToDisk() {
  configStore_->save();
}

// A refused or failed change is seen in the switch, which goes back to what the
// file says.
void RealVirirodadStore::setStartAtLogin(bool on) {
  // Without an entry the set is skipped. Either way, the switch then shows what the file now says.
  if (autostart_) autostart_->set(on);
  readStartAtLogin();
}

void RealVirirodadStore::showConnectionDiagnostic(const std::string& text) {
  const auto& warning = configStore_->warning();
  // With a warning "W", the text "Connected" becomes "Connected · W", and an empty text becomes
  // just "W".
  if (warning.empty()) {
    connectionDiagnostic.set(text);
  } else {
    connectionDiagnostic.set(text.empty() ? warning : text + " · " + warning);
  }
}

}  // namespace viri
