// Questions to the user. A question never blocks: the main loop, and with it every
// timer, probe and page callback, keeps running while it is open, and the answer
// arrives later as a callback.
#pragma once

#include <functional>
#include <string>

namespace viri {

class Alerts {
 public:
  virtual ~Alerts() = default;
  // Brings the program to the front and shows the question. `answer` runs once,
  // on the main thread, with true when the first button is chosen; closing the
  // question counts as the second button.
  virtual void confirm(const std::string& message, const std::string& informative, const std::string& confirmLabel,
                       const std::string& cancelLabel, std::function<void(bool)> answer) = 0;
};

}  // namespace viri
