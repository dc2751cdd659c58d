// Switching between assistants: ask first, then record the choice, forget what
// belonged to the previous session, and reload under the account lock.
#include <algorithm>

#include "app/real_store.h"

namespace viri {

namespace {
constexpr double SWITCH_DONE_SECONDS = 6;
}  // namespace

void RealVirirodadStore::confirmAndSelectAssistant(const std::string& id) {
  const AssistantDefinition* target = findAssistant(id);
  if (target && !target->comingSoon && id != config->selectedAssistantId) {
    // One question at a time: a request made while one is open is dropped, so the
    // switch cannot be entered twice.
    if (!env_.alerts || switchQuestionOpen_) return;
    switchQuestionOpen_ = true;
    env_.alerts->confirm(
        env_.l10n->t("switch.title", {{"name", target->name}}),
        env_.l10n->t("switch.body", {{"from", currentAssistant().serviceName}, {"to", target->serviceName}}),
        env_.l10n->t("switch.confirm"), env_.l10n->t("common.cancel"),
        weakly(shared_from_this(), [id](RealVirirodadStore& s, bool confirmed) {
          s.switchQuestionOpen_ = false;
          if (confirmed) s.selectAssistant(id);
        }));
    return;
  }
  selectAssistant(id);
}

void RealVirirodadStore::selectAssistant(const std::string& id) {
  const AssistantDefinition* target = findAssistant(id);
  if (!target || target->comingSoon) return;
  const bool same = id == config->selectedAssistantId;
  config.mutate([&](LocalVirirodadConfig& c) {
    c.selectedAssistantId = id;
    std::erase_if(c.verifiedAccounts, [&](const auto& entry) { return entry.first != id; });
    if (id == "grokbot") {
      c.dotAgentName = "GrokBot (Agente Único)";
    } else if (id == "muse") {
      c.dotAgentName = "Muse (Agente Único)";
    } else if (!same) {
      c.dotAgentName = "Vantrel";
    }
  });
  if (!same) {
    realConnectionVerified.set(false);
    verifiedAccountIdentity.set("");
    hasInitializedBubbleBaseline_ = false;
    lastObservedBubbleText_.clear();
  }
  saveConfigToDisk();
  showTransientSubtitle(env_.l10n->t("switch.done", {{"name", target->name}, {"service", target->serviceName}}),
                        SWITCH_DONE_SECONDS);
  if (same) {
    probeRealSession();
    return;
  }
  integrityLock_->closePopup();
  webView_->stopLoading();
  enforceSingleAccountLock(
      weakly(shared_from_this(), [](RealVirirodadStore& s) { s.loadSelectedAssistantWebSession(); }));
}

}  // namespace viri
