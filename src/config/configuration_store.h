// The configuration record's files: where they are, reading them once at start-up,
// writing them whole on every save, and the rules that keep the user's file from
// being lost (a rejected file is kept aside, an unreadable one is never saved over,
// what interrupted saves left is cleaned up).
//
// Threading: main thread only. Lifetime: owned by the store through a shared
// pointer, after the published properties it writes; its timers are members, and
// the save it posts after a migration holds it weakly.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "config/l10n.h"
#include "config/local_config.h"
#include "core/observable.h"
#include "core/scheduler.h"

namespace viri {

// The record the first readable file holds, as load() would take it (migrations
// applied), without touching any file: what the program shows before it starts its
// components. None when no file decodes.
std::optional<LocalVirirodadConfig> previewConfig(const std::filesystem::path& devDir,
                                                  const std::optional<std::filesystem::path>& userConfigDir);

class ConfigurationStore : public std::enable_shared_from_this<ConfigurationStore> {
 public:
  struct Parts {
    Scheduler& scheduler;
    L10n& l10n;
    Published<LocalVirirodadConfig>& config;
    Published<bool>& lastSavedFlash;
    // True from a save that could not write every file until one that could.
    Published<bool>& lastSaveFailed;
    Published<std::string>& localConfigPath;
    // Where the developer copy lives; the request files and the debug log too.
    std::filesystem::path devDir;
    // The user's configuration folder; no value when the platform reports none.
    std::optional<std::filesystem::path> userConfigDir;
    // Runs after every save.
    std::function<void()> saved;
  };
  explicit ConfigurationStore(Parts parts);

  // The files, in the order they are read: the developer copy, then the user's.
  [[nodiscard]] std::vector<std::filesystem::path> fileURLs() const;
  // Reads the first file that decodes; the defaults stay when none does.
  void load();
  // Writes the record to every file, unless one of them cannot be read. The flash
  // is raised only when every file was written; otherwise the failure is published.
  void save();
  // What to say about a configuration file that cannot be read; empty when none.
  [[nodiscard]] const std::string& warning() const { return warning_; }

 private:
  [[nodiscard]] bool backUpRejected(const std::filesystem::path& path) const;
  bool mayOverwrite(const std::filesystem::path& path);

  Scheduler& scheduler_;
  L10n& l10n_;
  Published<LocalVirirodadConfig>& config_;
  Published<bool>& lastSavedFlash_;
  Published<bool>& lastSaveFailed_;
  Published<std::string>& localConfigPath_;
  std::filesystem::path devDir_;
  std::optional<std::filesystem::path> userConfigDir_;
  std::function<void()> saved_;
  std::set<std::filesystem::path> protectedFiles_;
  std::string warning_;
  std::vector<TaskHandle> flashResets_;
};

}  // namespace viri
