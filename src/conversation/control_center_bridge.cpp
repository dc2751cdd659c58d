/*
 * Sends the two control-center messages as JSON POSTs to fixed loopback URLs, each only after
 * checking who listens on the control-center port. Both send methods return silently when no HTTP
 * client was given or the listener check fails. Otherwise they build the JSON from the message's
 * fields and post it.
 */
#include "conversation/control_center_bridge.h"

#include "core/json_util.h"

namespace viri {

namespace {
constexpr const char* STATE_URL = "http://127.0.0.1:4201/mascot";
constexpr const char* TELEMETRY_URL = "http://127.0.0.1:4201/telemetry";
constexpr double REQUEST_TIMEOUT = 60;
}  // namespace

bool ControlCenterBridge::listenerIsTheUsers() {
  // With no listener function the verdict is unknown, which drops every message.
  const PortListener listener = parts_.listener ? parts_.listener(CONTROL_CENTER_PORT) : PortListener::unknown;
  if (listener == PortListener::ours) {
    // Seeing this user's listener rearms the note, so the next refusal is logged once again.
    refusalNoted_ = false;
    return true;
  }
  // A port with no listener drops the message without a note; another user's listener, or one that
  // cannot be judged, is noted only on the first refusal.
  if (listener != PortListener::none && !refusalNoted_) {
    refusalNoted_ = true;
    if (parts_.note) {
      parts_.note({{"phase", "controlCenterRefused"},
                   {"port", CONTROL_CENTER_PORT},
                   {"listener", listener == PortListener::other ? "another user" : "unknown"}});
    }
  }
  return false;
}

void ControlCenterBridge::sendState(const MascotStateMessage& state) {
  if (!parts_.http || !listenerIsTheUsers()) return;
  const Json message = {{"style", state.style},
                        {"name", state.name},
                        {"accentColor", state.accentColor},
                        {"provider", state.provider},
                        {"realSessionVerified", state.realSessionVerified},
                        {"accountEmail", state.accountEmail},
                        {"domReady", state.domReady}};
  parts_.http->postJson(STATE_URL, message.dump(), REQUEST_TIMEOUT);
}

void ControlCenterBridge::sendAnswer(const AnswerTelemetry& answer) {
  if (!parts_.http || !listenerIsTheUsers()) return;
  const Json event = {{"eventName", "real_subscription_answer"},
                      {"category", "action"},
                      {"feature", answer.feature},
                      {"provider", answer.provider},
                      {"lastSpoken", answer.lastSpoken},
                      {"fullAnswer", answer.fullAnswer}};
  parts_.http->postJson(TELEMETRY_URL, event.dump(), REQUEST_TIMEOUT);
}

}  // namespace viri
