// The local control center's two messages, over one-way HTTP to 127.0.0.1:4201:
// the mascot's state (after every save of the configuration) and each presented
// answer. Answers, status codes and failures are ignored; nothing is retried.
// Another local user can listen on that port before the control center does, so a
// message goes out only while every listener there is this user's; otherwise it is
// dropped, and the debug log says so once until this user's listener is back.
//
// Threading: main thread only. Lifetime: owned by the store; holds no timers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "conversation/http_client.h"
#include "conversation/loopback_listener.h"
#include "core/json_util.h"

namespace viri {

struct MascotStateMessage {
  std::string style;  // The selected assistant's id.
  std::string name;
  std::string accentColor;
  std::string provider;
  bool realSessionVerified = false;
  std::string accountEmail;
  bool domReady = false;
};

struct AnswerTelemetry {
  std::string feature;  // The assistant's id.
  std::string provider;
  std::string lastSpoken;  // The text shown.
  std::string fullAnswer;
};

inline constexpr std::uint16_t CONTROL_CENTER_PORT = 4201;

class ControlCenterBridge {
 public:
  struct Parts {
    // No client sends nothing.
    std::shared_ptr<HttpClient> http;
    // Who listens on a loopback port now; unset counts as unknown, so nothing is sent.
    std::function<PortListener(std::uint16_t port)> listener;
    // Where a dropped message is noted.
    std::function<void(const Json& record)> note;
  };
  explicit ControlCenterBridge(Parts parts) : parts_(std::move(parts)) {}

  void sendState(const MascotStateMessage& state);
  void sendAnswer(const AnswerTelemetry& answer);

 private:
  // Whether the port's listener may hear the user's messages now.
  bool listenerIsTheUsers();

  Parts parts_;
  bool refusalNoted_ = false;
};

}  // namespace viri
