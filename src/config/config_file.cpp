// The store's configuration file operations: where the file lives, reading it once
// at start-up, and writing it whole after every change.
#include <system_error>

#include "app/real_store.h"
#include "core/file_util.h"

namespace viri {

namespace {
constexpr std::size_t MAX_CONFIG_BYTES = 8u << 20;
constexpr double SAVED_FLASH_SECONDS = 1.4;
}  // namespace

std::vector<std::filesystem::path> RealVirirodadStore::configFileURLs() const {
  std::vector<std::filesystem::path> out{env_.devDir / "local-config.json"};
  if (env_.userConfigDir) {
    const auto folder = *env_.userConfigDir / "QENVirirodad";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    out.push_back(folder / "config.json");
  }
  return out;
}

// A file that exists but is not accepted is about to be overwritten by the next
// save; a copy beside it keeps a hand edit with one typo from being lost. False
// when no whole copy could be made: the file must then not be overwritten.
bool RealVirirodadStore::backUpRejectedConfig(const std::filesystem::path& path) const {
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return true;
  if (!std::filesystem::is_regular_file(path, ec)) return true;  // A folder: no save can replace it anyway.
  auto backup = path;
  backup += ".rejected-" + formatCompactTimestamp(env_.scheduler->wallNow());
  if (std::filesystem::exists(backup, ec)) return true;
  return copyFileAtomically(path, backup);
}

// A configuration file that exists but cannot be read (its mode, another owner)
// is never saved over: the program runs on what it has in memory and says so.
// Once the file is readable again it is copied aside first, then saves resume.
bool RealVirirodadStore::mayOverwriteConfig(const std::filesystem::path& path) {
  if (!protectedConfigFiles_.contains(path)) return true;
  const auto read = readFileChecked(path, {MAX_CONFIG_BYTES});
  if (read.status == ReadStatus::unreadable || !backUpRejectedConfig(path)) return false;
  protectedConfigFiles_.erase(path);
  if (protectedConfigFiles_.empty()) configWarning_.clear();
  return true;
}

void RealVirirodadStore::loadConfigFromDisk() {
  const auto candidates = configFileURLs();
  // A save interrupted between writing and renaming leaves its temporary file.
  removeStaleTemporaryFiles(env_.devDir, {"local-config.json", "webview-debug.json", "eval-output.json"});
  for (const auto& path : candidates) removeStaleTemporaryFiles(path.parent_path(), {path.filename().string()});
  if (candidates.empty()) {
    localConfigPath.set("");
    saveConfigToDisk();
    return;
  }
  localConfigPath.set(candidates.front().string());

  std::optional<LocalVirirodadConfig> loaded;
  for (const auto& path : candidates) {
    auto read = readFileChecked(path, {MAX_CONFIG_BYTES});
    if (read.status == ReadStatus::missing) continue;
    if (read.status == ReadStatus::unreadable) {
      protectedConfigFiles_.insert(path);
      configWarning_ = env_.l10n->t("diag.configUnreadable", {{"path", path.string()}});
      continue;
    }
    if (read.status == ReadStatus::ok) loaded = decodeConfig(read.text);
    if (loaded) break;
    if (!backUpRejectedConfig(path)) protectedConfigFiles_.insert(path);
  }
  if (!configWarning_.empty()) showConnectionDiagnostic(connectionDiagnostic.get());
  if (!loaded) {
    saveConfigToDisk();
    return;
  }
  config.set(std::move(*loaded));
  env_.l10n->setLanguage(config->appLanguage);
  MigrationOutcome outcome;
  config.mutate([&outcome](LocalVirirodadConfig& c) { outcome = migrateLoadedConfig(c); });
  if (outcome.scheduleSave) {
    scheduler().post(weakly(shared_from_this(), [](RealVirirodadStore& s) { s.saveConfigToDisk(); }));
  }
}

void RealVirirodadStore::saveConfigToDisk() {
  config.mutate([this](LocalVirirodadConfig& c) { c.updatedAt = formatIso8601(scheduler().wallNow()); });
  // While one copy cannot be read, none is written: a fresh copy elsewhere would
  // be read first at the next start and hide the user's own file for good.
  const auto paths = configFileURLs();
  bool blocked = false;
  for (const auto& path : paths) blocked = !mayOverwriteConfig(path) || blocked;
  if (auto bytes = encodeConfig(config.get()); bytes && !blocked) {
    for (const auto& path : paths) atomicWriteFile(path, *bytes);
  }
  lastSavedFlash.set(true);
  std::erase_if(flashResets_, [](const TaskHandle& h) { return !h.pending(); });
  flashResets_.push_back(scheduler().after(
      SAVED_FLASH_SECONDS, weakly(shared_from_this(), [](RealVirirodadStore& s) { s.lastSavedFlash.set(false); })));
  syncWithControlCenterBridge();
}

void RealVirirodadStore::showConnectionDiagnostic(const std::string& text) {
  if (configWarning_.empty()) {
    connectionDiagnostic.set(text);
  } else {
    connectionDiagnostic.set(text.empty() ? configWarning_ : text + " · " + configWarning_);
  }
}

}  // namespace viri
