// The application delegate: the desktop side of the launch sequence. It owns the
// mascot panel and the launch-time hooks and holds the store; the order in which
// they are set up is the launch sequence's (app/launch_sequence.h).
//
// Threading: main thread only. Lifetime: kept by the composition root until the
// process ends.
#pragma once

#include <gtk/gtk.h>

#include <memory>

#include "app/context_menu.h"
#include "app/global_shortcut.h"
#include "app/launch_sequence.h"
#include "app/panel_gestures.h"
#include "app/power_saving.h"
#include "app/real_store.h"
#include "app/snapshot_requests.h"
#include "platform/gobject_ptr.h"
#include "platform/gtk_mascot_view.h"
#include "platform/gtk_settings_window.h"
#include "platform/status_item.h"

namespace viri {

class VirirodadAppDelegate final : public LaunchPorts,
                                   public PanelGesturePorts,
                                   public ShortcutGesturePorts,
                                   public SnapshotPorts,
                                   public std::enable_shared_from_this<VirirodadAppDelegate> {
 public:
  VirirodadAppDelegate(GtkApplication* application, std::shared_ptr<RealVirirodadStore> store);
  VirirodadAppDelegate(const VirirodadAppDelegate&) = delete;
  VirirodadAppDelegate& operator=(const VirirodadAppDelegate&) = delete;
  ~VirirodadAppDelegate() override;

  // LaunchPorts.
  [[nodiscard]] std::optional<ScreenRect> mainScreenVisibleFrame() const override;
  void createPanel(ScreenPoint origin) override;
  void showMascotView() override;
  void afterPanelShown(std::function<void()> then) override;
  void installPointerMonitor() override;
  void installGlobalShortcut() override;
  void setupMascotPowerSaving() override;
  void checkSnapshotRequest() override;
  void createStatusItem() override;
  void activate() override;
  void openSettingsWindow() override;
  void presentPanel() override;

  // PanelGesturePorts.
  [[nodiscard]] ScreenPoint panelOrigin() const override;
  void movePanel(ScreenPoint origin) override;
  [[nodiscard]] bool showCommandCapsule() const override;
  bool openContextMenu() override;
  void onMascotTap() override;
  void startPushToTalk() override;
  void stopPushToTalk() override;
  void savePanelPosition(ScreenPoint origin) override;

  // ShortcutGesturePorts (push-to-talk as above).
  void openCommandCapsule(std::uint32_t eventTime) override;

  // SnapshotPorts.
  bool openSettingsForSnapshot() override;
  void closeSettingsAfterSnapshot() override;
  bool writeSnapshot(Target target, const std::filesystem::path& base) override;

 private:
  static gboolean onPanelEvent(GtkWidget* widget, GdkEvent* event, gpointer self);
  void runMenuCommand(MenuCommand command, const std::optional<std::string>& value);
  // The menu's commands run after the menu has closed: the rename dialog runs its own loop.
  MenuCallback deferredMenuCommand();
  void renameMascot();
  void keepPanelOnScreen();

  GtkApplication* application_;
  std::shared_ptr<RealVirirodadStore> store_;
  GtkWidget* panel_ = nullptr;
  std::unique_ptr<GtkMascotView> mascotView_;
  std::unique_ptr<PanelGestures> gestures_;
  std::shared_ptr<GlobalShortcut> shortcut_;
  std::unique_ptr<SnapshotRequests> snapshots_;
  std::unique_ptr<GtkSettingsWindow> settings_;
  std::unique_ptr<StatusItem> statusItem_;
  std::shared_ptr<DesktopSignals> desktopSignals_;
  std::shared_ptr<MascotAwakeWatch> awakeWatch_;
  GtkWidget* menu_ = nullptr;
  GdkEvent* menuEvent_ = nullptr;
  bool keepOnScreenQueued_ = false;
  std::vector<SignalConnection> connections_;
  std::vector<Subscription> subscriptions_;
};

}  // namespace viri
