// Keeping the local control center informed of the mascot's state.
#include "app/real_store.h"

namespace viri {

namespace {
constexpr const char* STATE_URL = "http://127.0.0.1:4201/mascot";
constexpr double STATE_TIMEOUT = 60;
}  // namespace

void RealVirirodadStore::syncWithControlCenterBridge() {
  if (!env_.http) return;
  const Json message = {{"style", config->selectedAssistantId},
                        {"name", mascotName()},
                        {"accentColor", config->borderAccent},
                        {"provider", currentAssistant().serviceName},
                        {"realSessionVerified", realConnectionVerified.get()},
                        {"accountEmail", verifiedAccountIdentity.get()},
                        {"domReady", domPromptReady.get()}};
  env_.http->postJson(STATE_URL, message.dump(), STATE_TIMEOUT);
}

}  // namespace viri
