// Switching between assistants: ask first, then record the choice, forget what
// belonged to the previous session, and reload under the account lock.
//
// Threading: main thread only. Lifetime: owned by the store through a shared
// pointer; the open question's answer holds it weakly.
#pragma once

#include <memory>
#include <string>

#include "core/alerts.h"
#include "config/l10n.h"
#include "config/local_config.h"
#include "core/observable.h"

namespace viri {

// What a switch needs from the rest of the program.
class AssistantSwitchHost {
 public:
  virtual ~AssistantSwitchHost() = default;
  virtual void saveConfigToDisk() = 0;
  virtual void showTransientSubtitle(const std::string& text, double seconds) = 0;
  virtual void probeRealSession() = 0;
  // Nothing seen on the old assistant's page counts any more.
  virtual void forgetConversationPage() = 0;
  // Closes a sign-in pop-up, stops the page, removes the other services' data and
  // loads the selected assistant.
  virtual void reloadUnderAccountLock() = 0;
};

class AssistantSwitch : public std::enable_shared_from_this<AssistantSwitch> {
 public:
  struct Parts {
    L10n& l10n;
    std::shared_ptr<Alerts> alerts;  // May be empty: then nothing is asked.
    Published<LocalVirirodadConfig>& config;
    Published<bool>& realConnectionVerified;
    Published<std::string>& verifiedAccountIdentity;
    std::weak_ptr<AssistantSwitchHost> host;
  };
  explicit AssistantSwitch(Parts parts);

  void select(const std::string& id);
  // Asks before a real switch; the answer arrives later, and nothing changes until then.
  void confirmAndSelect(const std::string& id);

 private:
  L10n& l10n_;
  std::shared_ptr<Alerts> alerts_;
  Published<LocalVirirodadConfig>& config_;
  Published<bool>& realConnectionVerified_;
  Published<std::string>& verifiedAccountIdentity_;
  std::weak_ptr<AssistantSwitchHost> host_;
  bool questionOpen_ = false;
};

}  // namespace viri
