#include "conversation/control_center_bridge.h"

#include "core/json_util.h"

namespace viri {

namespace {
constexpr const char* STATE_URL = "http://127.0.0.1:4201/mascot";
constexpr const char* TELEMETRY_URL = "http://127.0.0.1:4201/telemetry";
constexpr double REQUEST_TIMEOUT = 60;
}  // namespace

void ControlCenterBridge::sendState(const MascotStateMessage& state) const {
  if (!http_) return;
  const Json message = {{"style", state.style},
                        {"name", state.name},
                        {"accentColor", state.accentColor},
                        {"provider", state.provider},
                        {"realSessionVerified", state.realSessionVerified},
                        {"accountEmail", state.accountEmail},
                        {"domReady", state.domReady}};
  http_->postJson(STATE_URL, message.dump(), REQUEST_TIMEOUT);
}

void ControlCenterBridge::sendAnswer(const AnswerTelemetry& answer) const {
  if (!http_) return;
  const Json event = {{"eventName", "real_subscription_answer"},
                      {"category", "action"},
                      {"feature", answer.feature},
                      {"provider", answer.provider},
                      {"lastSpoken", answer.lastSpoken},
                      {"fullAnswer", answer.fullAnswer}};
  http_->postJson(TELEMETRY_URL, event.dump(), REQUEST_TIMEOUT);
}

}  // namespace viri
