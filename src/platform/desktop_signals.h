// The desktop's signals about the people in front of it, on Linux:
// - the panel is occluded when, on X11, the viewable windows above it in the window
//   manager's stacking order (on the current desktop or all of them, frames included)
//   cover its whole rectangle, or when it is minimized or unmapped;
// - the displays are asleep when GNOME's display configuration says its power-save
//   mode is not "on", else when DPMS says so on a real X11 server;
// - the session is locked when logind says so (LockedHint) or says it is not the
//   active one (Active), or when a screen saver (GNOME's or the freedesktop one) is
//   active;
// - idle time from GNOME's idle monitor, else the freedesktop screen saver (KDE), else
//   the X11 screen-saver extension on a real X11 server.
// What a desktop does not offer stays false (or unknown, for idle time).
//
// Threading: main thread only; D-Bus answers and signals arrive on the main loop.
// Lifetime: kept by the application delegate for the whole run; callbacks hold it weakly.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/power_saving.h"

namespace viri {

class LinuxDesktopSignals final : public DesktopSignals, public std::enable_shared_from_this<LinuxDesktopSignals> {
 public:
  // `panel` is the mascot's window; it must outlive this object.
  static std::shared_ptr<LinuxDesktopSignals> create(GtkWidget* panel);
  ~LinuxDesktopSignals() override;
  LinuxDesktopSignals(const LinuxDesktopSignals&) = delete;
  LinuxDesktopSignals& operator=(const LinuxDesktopSignals&) = delete;

  void watch(std::function<void()> changed) override;
  [[nodiscard]] bool panelOccluded() const override { return occluded_; }
  [[nodiscard]] bool screensAsleep() const override { return displaysOff_ || dpmsOff_; }
  [[nodiscard]] bool sessionLocked() const override {
    return logindLocked_ || !logindActive_ || screenSaverActive_;
  }
  void readIdleSeconds(std::function<void(std::optional<double>)> answer) override;

  // Re-reads what has no change signal (occlusion, DPMS) and reports any change.
  void recheck();

  class Impl;

 private:
  explicit LinuxDesktopSignals(GtkWidget* panel);
  void connect();
  // Asks the first idle-time source that has not failed yet.
  void askIdle(std::function<void(std::optional<double>)> answer);
  // Runs a change of the flags and tells the watcher when they read differently after.
  void update(const std::function<void()>& change);

  GtkWidget* panel_;
  GdkWindow* root_ = nullptr;  // Where the stacking filter is installed.
  std::function<void()> changed_;
  std::unique_ptr<Impl> impl_;
  bool occluded_ = false;
  bool displaysOff_ = false;
  bool dpmsOff_ = false;
  bool logindLocked_ = false;
  bool logindActive_ = true;
  bool screenSaverActive_ = false;
};

}  // namespace viri
