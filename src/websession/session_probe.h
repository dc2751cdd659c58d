// The session probe: every few seconds, and after every page load, tells whether a
// real, logged-in session of the selected assistant is present and as which
// account. The judgement is the pure judgeProbe(); this component gathers what it
// judges (the service's cookies and the page's report) and applies the verdict to
// the published state and the configuration.
//
// Threading: main thread only. Lifetime: owned by the store through a shared
// pointer; engine callbacks hold it weakly, and its timer stops with it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/l10n.h"
#include "config/local_config.h"
#include "core/json_util.h"
#include "core/observable.h"
#include "core/scheduler.h"
#include "core/mascot_types.h"
#include "websession/assistant_catalog.h"
#include "websession/web_engine.h"

namespace viri {

// What the probe needs from the rest of the program.
class SessionProbeHost {
 public:
  virtual ~SessionProbeHost() = default;
  // Serves the developer's request files; true when one of them ends this probe.
  virtual bool serveDeveloperRequests() = 0;
  virtual void saveConfigToDisk() = 0;
  virtual void showConnectionDiagnostic(const std::string& text) = 0;
  virtual void saveDotMascotBase64ToDisk(const std::string& dataUrl) = 0;
  virtual void applyDotAppearanceInWebSession(const std::optional<std::string>& mascotName,
                                              const std::optional<std::string>& colorName) = 0;
  // The latest message on the page, for the conversation to notice news.
  virtual void proactiveCheck(const std::string& latestBubble) = 0;
  [[nodiscard]] virtual bool isAwaitingAnswer() const = 0;
  virtual void writeWebViewDebugLog(const Json& record) = 0;
  // What a signed-in page no longer offers for prompts; shown in place of the
  // verified line while it lasts.
  [[nodiscard]] virtual std::optional<std::string> pageContractFault() const = 0;
};

class SessionProbe : public std::enable_shared_from_this<SessionProbe> {
 public:
  struct Parts {
    Scheduler& scheduler;
    WebView& view;
    L10n& l10n;
    Published<LocalVirirodadConfig>& config;
    Published<bool>& realConnectionVerified;
    Published<std::string>& verifiedAccountIdentity;
    Published<bool>& domPromptReady;
    Published<std::string>& currentURLString;
    const Published<MascotActivityState>& activityState;
    const Published<std::optional<DotMascotImage>>& liveDotMascotImage;
    Published<bool>& mascotAwake;
    std::weak_ptr<SessionProbeHost> host;
  };
  explicit SessionProbe(Parts parts);

  // Probes every few seconds from now on. Between readings the page is only asked
  // whether its document changed (page_changed.js); the page and its cookies are
  // read again when either changed, when the view shows another address or
  // assistant, and at least every REREAD_EVERY ticks; otherwise the last reading
  // is judged again, so that the configuration and the language are followed as
  // before. While the mascot sleeps, nobody sees the connection line: the page is
  // then only asked LIVENESS_PING, so that a hung page is still noticed as soon as
  // before, except every ASLEEP_PROBE_EVERY-th tick, and at once on waking. The
  // developer's request files are served on every tick.
  void startRepeating();
  static constexpr int ASLEEP_PROBE_EVERY = 10;
  static constexpr int REREAD_EVERY = 10;
  static constexpr std::string_view LIVENESS_PING = "0";
  // Reads the page and its cookies now.
  void probe();

 private:
  // What one reading found, for judging again while nothing changes.
  struct Reading {
    AssistantDefinition assistant;
    std::string url;
    std::vector<Cookie> serviceCookies;
    std::optional<std::string> loginCookie;
    ScriptResult result;
  };
  void repeat();
  // After the request files were served: reads the page, or judges the last reading
  // again when the page says nothing changed.
  void refresh();
  [[nodiscard]] bool lastReadingOutdated() const;
  void read();
  void evaluate(const AssistantDefinition& assistant, const std::vector<Cookie>& serviceCookies,
                const std::optional<std::string>& loginCookie, const ScriptResult& result);

  Scheduler& scheduler_;
  WebView& view_;
  L10n& l10n_;
  Published<LocalVirirodadConfig>& config_;
  Published<bool>& realConnectionVerified_;
  Published<std::string>& verifiedAccountIdentity_;
  Published<bool>& domPromptReady_;
  Published<std::string>& currentURLString_;
  const Published<MascotActivityState>& activityState_;
  const Published<std::optional<DotMascotImage>>& liveDotMascotImage_;
  Published<bool>& mascotAwake_;
  std::weak_ptr<SessionProbeHost> host_;

  bool didAttemptInitialMascotFetch_ = false;
  int asleepTicks_ = 0;
  std::optional<Reading> lastReading_;
  bool cookiesChanged_ = true;
  int ticksSinceReading_ = 0;
  Subscription cookieSubscription_;
  TaskHandle repeat_;
  TaskHandle wakeProbe_;
  Subscription awakeSubscription_;
};

}  // namespace viri
