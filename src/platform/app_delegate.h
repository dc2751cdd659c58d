// The application delegate: owns the mascot panel and the launch-time hooks, and
// holds the store. Made once when the application starts up (which also makes the
// store), launched on the first activation, brought forward on later activations
// (a second start of the program activates this one over D-Bus and exits).
//
// Threading: main thread only. Lifetime: kept by the composition root until the
// process ends.
#pragma once

#include <gtk/gtk.h>

#include <memory>

#include "app/real_store.h"
#include "platform/gobject_ptr.h"

namespace viri {

class VirirodadAppDelegate : public std::enable_shared_from_this<VirirodadAppDelegate> {
 public:
  VirirodadAppDelegate(GtkApplication* application, std::shared_ptr<RealVirirodadStore> store);
  VirirodadAppDelegate(const VirirodadAppDelegate&) = delete;
  VirirodadAppDelegate& operator=(const VirirodadAppDelegate&) = delete;
  ~VirirodadAppDelegate();

  void applicationDidFinishLaunching();
  // A later activation: bring the mascot forward.
  void activateAgain();

  void openSettingsWindow();
  void checkSnapshotRequest();

 private:
  void createPanel();
  void setupMascotPowerSaving();
  void installPointerMonitor();
  void createStatusItem();

  GtkApplication* application_;
  std::shared_ptr<RealVirirodadStore> store_;
  GtkWidget* panel_ = nullptr;
  TaskHandle snapshotTimer_;
  std::vector<SignalConnection> connections_;
};

}  // namespace viri
