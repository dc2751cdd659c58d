// Modal questions as GTK message dialogs, on the main thread.
#pragma once

#include "app/alerts.h"

namespace viri {

class GtkAlerts final : public Alerts {
 public:
  bool confirm(const std::string& message, const std::string& informative, const std::string& confirmLabel,
               const std::string& cancelLabel) override;
};

}  // namespace viri
