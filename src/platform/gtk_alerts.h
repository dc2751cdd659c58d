// Questions as GTK message dialogs that answer through their "response" signal,
// so that no nested main loop runs while they are open. Main thread only.
#pragma once

#include "core/alerts.h"

namespace viri {

class GtkAlerts final : public Alerts {
 public:
  void confirm(const std::string& message, const std::string& informative, const std::string& confirmLabel,
               const std::string& cancelLabel, std::function<void(bool)> answer) override;
};

}  // namespace viri
