// Snapshot requests: a developer or a tool drops "snapshot-request.json" into the
// development folder; the mascot is put into the requested state (accent, language,
// subtitle, capsule, activity state, settings window), two seconds later pictures of
// the panel (and of the settings window when the request opened it) are written to
// the "snapshots" folder with a description of where the Dot picture views are, and
// then the state is put back. Every failure is silent.
//
// Threading: main thread only. Lifetime: owned by the application delegate; the
// pending captures are members and stop with it.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/real_store.h"
#include "core/scheduler.h"

namespace viri {

struct SnapshotRequest {
  std::string tag = "shot";
  std::optional<std::string> accent;
  std::optional<std::string> lang;
  std::optional<std::string> subtitle;
  bool capsule = false;
  std::string input;
  std::optional<std::string> state;
  bool settings = false;
  bool restore = true;
};

// No value unless the text is a JSON object; members of the wrong type count as absent.
std::optional<SnapshotRequest> parseSnapshotRequest(const std::string& text);

class SnapshotPorts {
 public:
  virtual ~SnapshotPorts() = default;
  // Opens the settings window; false when there is none to open.
  virtual bool openSettingsForSnapshot() = 0;
  virtual void closeSettingsAfterSnapshot() = 0;
  enum class Target { panel, settings };
  // Writes `<base>.png` and `<base>.json` for the target; false when it has no content.
  virtual bool writeSnapshot(Target target, const std::filesystem::path& base) = 0;
};

class SnapshotRequests {
 public:
  SnapshotRequests(std::shared_ptr<RealVirirodadStore> store, std::weak_ptr<SnapshotPorts> ports,
                   std::filesystem::path devDir);

  void check();

 private:
  void capture(const SnapshotRequest& request, const std::string& accent,
               const std::optional<std::string>& language, bool openedSettings);

  std::shared_ptr<RealVirirodadStore> store_;
  std::weak_ptr<SnapshotPorts> ports_;
  std::filesystem::path devDir_;
  std::vector<TaskHandle> captures_;
};

}  // namespace viri
