// The local control center's two messages, over one-way HTTP to 127.0.0.1:4201:
// the mascot's state (after every save of the configuration) and each presented
// answer. Answers, status codes and failures are ignored; nothing is retried.
//
// Threading: main thread only. Lifetime: owned by the store; holds no timers.
#pragma once

#include <memory>
#include <string>

#include "conversation/http_client.h"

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

class ControlCenterBridge {
 public:
  // No client sends nothing.
  explicit ControlCenterBridge(std::shared_ptr<HttpClient> http) : http_(std::move(http)) {}

  void sendState(const MascotStateMessage& state) const;
  void sendAnswer(const AnswerTelemetry& answer) const;

 private:
  std::shared_ptr<HttpClient> http_;
};

}  // namespace viri
