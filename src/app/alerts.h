// Modal questions to the user.
#pragma once

#include <string>

namespace viri {

class Alerts {
 public:
  virtual ~Alerts() = default;
  // Brings the program to the front and asks; true when the first button is chosen.
  virtual bool confirm(const std::string& message, const std::string& informative, const std::string& confirmLabel,
                       const std::string& cancelLabel) = 0;
};

}  // namespace viri
