/*
 * Switches the selected assistant. confirmAndSelect asks the user first when the target is known,
 * available and different from the current one; otherwise it goes straight to select. select
 * rewrites the config and, on a real change, clears the verified login and the conversation page.
 * It then saves, shows a notice for 6 s, and either reloads the session or re-probes it.
 * questionOpen_ keeps at most one confirmation open.
 */
#include "websession/assistant_selection.h"

#include <algorithm>

#include "core/scheduler.h"
#include "websession/assistant_catalog.h"

namespace viri {

namespace {
constexpr double SWITCH_DONE_SECONDS = 6;
}  // namespace

AssistantSwitch::AssistantSwitch(Parts parts)
    : l10n_(parts.l10n),
      alerts_(std::move(parts.alerts)),
      config_(parts.config),
      realConnectionVerified_(parts.realConnectionVerified),
      verifiedAccountIdentity_(parts.verifiedAccountIdentity),
      host_(std::move(parts.host)) {}

// Unknown, coming-soon and same-id requests skip the question. select then ignores the first two,
// so only a same-id request proceeds.
void AssistantSwitch::confirmAndSelect(const std::string& id) {
  const AssistantDefinition* target = findAssistant(id);
  if (target && !target->comingSoon && id != config_->selectedAssistantId) {
    // One question at a time: a request made while one is open is dropped, so the
    // switch cannot be entered twice.
    if (!alerts_ || questionOpen_) return;
    questionOpen_ = true;
    alerts_->confirm(l10n_.t("switch.title", {{"name", target->name}}),
                     l10n_.t("switch.body", {{"from", currentAssistantFor(config_.get()).serviceName},
                                             {"to", target->serviceName}}),
                     l10n_.t("switch.confirm"), l10n_.t("common.cancel"),
                     weakly(shared_from_this(), [id](AssistantSwitch& s, bool confirmed) {
                       // The flag is cleared on either answer, before select runs.
                       s.questionOpen_ = false;
                       if (confirmed) s.select(id);
                     }));
    return;
  }
  select(id);
}

void AssistantSwitch::select(const std::string& id) {
  const AssistantDefinition* target = findAssistant(id);
  auto host = host_.lock();
  if (!target || target->comingSoon || !host) return;
  const bool same = id == config_->selectedAssistantId;
  config_.mutate([&](LocalVirirodadConfig& c) {
    c.selectedAssistantId = id;
    // Keeps only the verified-account entry of the new id.
    std::erase_if(c.verifiedAccounts, [&](const auto& entry) { return entry.first != id; });
    // grokbot and muse always get their fixed agent name. Other ids reset it to "Vantrel" only on
    // a real change, so re-selecting the current one keeps its name.
    if (id == "grokbot") {
      c.dotAgentName = "GrokBot (Agente Único)";
    } else if (id == "muse") {
      c.dotAgentName = "Muse (Agente Único)";
    } else if (!same) {
      c.dotAgentName = "Vantrel";
    }
  });
  // On a real change, the old assistant's verification and conversation page must not carry over.
  if (!same) {
    realConnectionVerified_.set(false);
    verifiedAccountIdentity_.set("");
    host->forgetConversationPage();
  }
  host->saveConfigToDisk();
  host->showTransientSubtitle(l10n_.t("switch.done", {{"name", target->name}, {"service", target->serviceName}}),
                              SWITCH_DONE_SECONDS);
  // Re-selecting the same assistant re-checks its session instead of reloading under the account
  // lock.
  if (same) {
    host->probeRealSession();
    return;
  }
  host->reloadUnderAccountLock();
}

}  // namespace viri
