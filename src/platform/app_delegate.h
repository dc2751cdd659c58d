// The application delegate: the desktop side of the launch sequence. It owns the
// mascot panel and the launch-time hooks and holds the store; the order in which
// they are set up is the launch sequence's (app/launch_sequence.h).
//
// Threading: main thread only. Lifetime: kept by the composition root until the
// process ends.
#pragma once

#include <gtk/gtk.h>

#include <memory>

#include "app/launch_sequence.h"
#include "app/real_store.h"
#include "platform/gobject_ptr.h"

namespace viri {

class VirirodadAppDelegate final : public LaunchPorts {
 public:
  VirirodadAppDelegate(GtkApplication* application, std::shared_ptr<RealVirirodadStore> store);
  VirirodadAppDelegate(const VirirodadAppDelegate&) = delete;
  VirirodadAppDelegate& operator=(const VirirodadAppDelegate&) = delete;
  ~VirirodadAppDelegate() override;

  // LaunchPorts.
  [[nodiscard]] std::optional<ScreenRect> mainScreenVisibleFrame() const override;
  void createPanel(ScreenPoint origin) override;
  void showMascotView() override;
  void installPointerMonitor() override;
  void setupMascotPowerSaving() override;
  void checkSnapshotRequest() override;
  void createStatusItem() override;
  void activate() override;
  void openSettingsWindow() override;
  void presentPanel() override;

 private:
  GtkApplication* application_;
  std::shared_ptr<RealVirirodadStore> store_;
  GtkWidget* panel_ = nullptr;
  std::vector<SignalConnection> connections_;
};

}  // namespace viri
