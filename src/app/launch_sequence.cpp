/*
 * Runs the launch in two phases. First the panel and mascot view are created and shown. Only after
 * the panel's first frame do the store, the input monitors, power saving, snapshot polling, update
 * checks and the status item start. The first-frame callback holds alive_ weakly, so a sequence
 * destroyed before that frame does nothing.
 */
#include "app/launch_sequence.h"

namespace viri {

namespace {
constexpr double SNAPSHOT_INTERVAL = 2.0;
constexpr double SNAPSHOT_TOLERANCE = 1.0;
}  // namespace

LaunchSequence::LaunchSequence(std::shared_ptr<RealVirirodadStore> store, std::shared_ptr<LaunchPorts> ports)
    : store_(std::move(store)), ports_(std::move(ports)) {}

void LaunchSequence::applicationDidFinishLaunching() {
  ports_->createPanel(panelOriginAtLaunch(store_->config.get(), ports_->mainScreenVisibleFrame()));
  // The store's settings request reaches the ports only while they still exist.
  store_->onOpenSettings = [weak = std::weak_ptr<LaunchPorts>(ports_)] {
    if (auto ports = weak.lock()) ports->openSettingsWindow();
  };
  ports_->showMascotView();
  ports_->afterPanelShown([this, alive = std::weak_ptr<const bool>(alive_)] {
    if (alive.lock()) finishLaunching();
  });
}

void LaunchSequence::finishLaunching() {
  store_->start();
  ports_->installPointerMonitor();
  ports_->installGlobalShortcut();
  ports_->setupMascotPowerSaving();
  // A release build has no development directory to take snapshot requests from.
  if (!store_->environment().devDir.empty()) {
    // Polls every 2 seconds with 1 second of allowed lateness. The handle lives in snapshotTimer_,
    // so the polling stops when the sequence is destroyed.
    snapshotTimer_ = store_->scheduler().every(SNAPSHOT_INTERVAL, SNAPSHOT_TOLERANCE,
                                               [weak = std::weak_ptr<LaunchPorts>(ports_)] {
                                                 if (auto ports = weak.lock()) ports->checkSnapshotRequest();
                                               });
  }
  store_->startUpdateChecks();
  ports_->createStatusItem();
  ports_->activate();
}

void LaunchSequence::activateAgain() {
  ports_->presentPanel();
}

}  // namespace viri
