// What happens once the application has launched, in its order, and what a later
// activation does. The desktop side (panel, mascot view, pointer monitor, status
// item) is a port that the toolkit code implements; the order lives here, so that
// it is tested in virtual time.
//
// Threading: main thread only. Lifetime: owned by the application delegate; the
// snapshot timer is a member and stops with it.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "app/panel_geometry.h"
#include "app/real_store.h"
#include "core/scheduler.h"

namespace viri {

class LaunchPorts {
 public:
  virtual ~LaunchPorts() = default;
  // The main screen without panels and docks; no value when there is none.
  [[nodiscard]] virtual std::optional<ScreenRect> mainScreenVisibleFrame() const = 0;
  virtual void createPanel(ScreenPoint origin) = 0;
  // Puts the mascot view and its context menu into the panel and shows it in front.
  virtual void showMascotView() = 0;
  // Runs `then` once, when the panel's first frame is on screen (or soon anyway).
  virtual void afterPanelShown(std::function<void()> then) = 0;
  virtual void installPointerMonitor() = 0;
  // Binds the global shortcut the configuration asks for and follows its changes.
  virtual void installGlobalShortcut() = 0;
  virtual void setupMascotPowerSaving() = 0;
  virtual void checkSnapshotRequest() = 0;
  virtual void createStatusItem() = 0;
  // Brings the program to the front.
  virtual void activate() = 0;
  virtual void openSettingsWindow() = 0;
  virtual void presentPanel() = 0;
};

class LaunchSequence {
 public:
  LaunchSequence(std::shared_ptr<RealVirirodadStore> store, std::shared_ptr<LaunchPorts> ports);

  // A second start of the program never reaches this: it is refused when the
  // application registers, before anything is made. The panel comes first; the
  // store's components (the web engine among them), the pointer and keyboard, power
  // saving, updates and the status item follow once it is on screen.
  void applicationDidFinishLaunching();
  // A later activation brings the mascot forward.
  void activateAgain();

 private:
  std::shared_ptr<RealVirirodadStore> store_;
  void finishLaunching();

  std::shared_ptr<LaunchPorts> ports_;
  TaskHandle snapshotTimer_;
  // Tells a late first frame that the sequence is gone.
  std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

}  // namespace viri
