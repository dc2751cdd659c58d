#include <system_error>

#include "config/configuration_store.h"
#include "core/file_util.h"

namespace viri {

namespace {
constexpr std::size_t MAX_CONFIG_BYTES = 8u << 20;
constexpr double SAVED_FLASH_SECONDS = 1.4;
}  // namespace

ConfigurationStore::ConfigurationStore(Parts parts)
    : scheduler_(parts.scheduler),
      l10n_(parts.l10n),
      config_(parts.config),
      lastSavedFlash_(parts.lastSavedFlash),
      lastSaveFailed_(parts.lastSaveFailed),
      localConfigPath_(parts.localConfigPath),
      devDir_(std::move(parts.devDir)),
      userConfigDir_(std::move(parts.userConfigDir)),
      saved_(std::move(parts.saved)) {}

namespace {
// The configuration files, in the order they are read: the developer copy (a release
// build has no development directory, and so no copy there), then the user's.
std::vector<std::filesystem::path> configFiles(const std::filesystem::path& devDir,
                                               const std::optional<std::filesystem::path>& userConfigDir) {
  std::vector<std::filesystem::path> out;
  if (!devDir.empty()) out.push_back(devDir / "local-config.json");
  if (userConfigDir) out.push_back(*userConfigDir / "QENVirirodad" / "config.json");
  return out;
}
}  // namespace

std::optional<LocalVirirodadConfig> previewConfig(const std::filesystem::path& devDir,
                                                  const std::optional<std::filesystem::path>& userConfigDir) {
  for (const auto& path : configFiles(devDir, userConfigDir)) {
    auto read = readFileChecked(path, {MAX_CONFIG_BYTES});
    if (read.status != ReadStatus::ok) continue;
    if (auto loaded = decodeConfig(read.text)) {
      (void)migrateLoadedConfig(*loaded);
      return loaded;
    }
  }
  return std::nullopt;
}

std::vector<std::filesystem::path> ConfigurationStore::fileURLs() const {
  auto out = configFiles(devDir_, userConfigDir_);
  if (userConfigDir_) {
    std::error_code ignored;
    std::filesystem::create_directories(out.back().parent_path(), ignored);
  }
  return out;
}

// A file that exists but is not accepted is about to be overwritten by the next
// save; a copy beside it keeps a hand edit with one typo from being lost. False
// when no whole copy could be made: the file must then not be overwritten.
bool ConfigurationStore::backUpRejected(const std::filesystem::path& path) const {
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return true;
  if (!std::filesystem::is_regular_file(path, ec)) return true;  // A folder: no save can replace it anyway.
  auto backup = path;
  backup += ".rejected-" + formatCompactTimestamp(scheduler_.wallNow());
  if (std::filesystem::exists(backup, ec)) return true;
  return copyFileAtomically(path, backup);
}

// A configuration file that exists but cannot be read (its mode, another owner)
// is never saved over: the program runs on what it has in memory and says so.
// Once the file is readable again it is copied aside first, then saves resume.
bool ConfigurationStore::mayOverwrite(const std::filesystem::path& path) {
  if (!protectedFiles_.contains(path)) return true;
  const auto read = readFileChecked(path, {MAX_CONFIG_BYTES});
  if (read.status == ReadStatus::unreadable || !backUpRejected(path)) return false;
  protectedFiles_.erase(path);
  if (protectedFiles_.empty()) warning_.clear();
  return true;
}

void ConfigurationStore::load() {
  const auto candidates = fileURLs();
  // A save interrupted between writing and renaming leaves its temporary file.
  if (!devDir_.empty()) {
    removeStaleTemporaryFiles(devDir_, {"local-config.json", "webview-debug.json", "eval-output.json"});
  }
  for (const auto& path : candidates) removeStaleTemporaryFiles(path.parent_path(), {path.filename().string()});
  localConfigPath_.set(candidates.empty() ? std::string() : candidates.front().string());

  std::optional<LocalVirirodadConfig> loaded;
  for (const auto& path : candidates) {
    auto read = readFileChecked(path, {MAX_CONFIG_BYTES});
    if (read.status == ReadStatus::missing) continue;
    if (read.status == ReadStatus::unreadable) {
      protectedFiles_.insert(path);
      warning_ = l10n_.t("diag.configUnreadable", {{"path", path.string()}});
      continue;
    }
    if (read.status == ReadStatus::ok) loaded = decodeConfig(read.text);
    if (loaded) break;
    if (!backUpRejected(path)) protectedFiles_.insert(path);
  }
  if (!loaded) {
    save();
    return;
  }
  config_.set(std::move(*loaded));
  l10n_.setLanguage(config_->appLanguage);
  MigrationOutcome outcome;
  config_.mutate([&outcome](LocalVirirodadConfig& c) { outcome = migrateLoadedConfig(c); });
  if (outcome.scheduleSave) scheduler_.post(weakly(shared_from_this(), [](ConfigurationStore& s) { s.save(); }));
}

void ConfigurationStore::save() {
  config_.mutate([this](LocalVirirodadConfig& c) { c.updatedAt = formatIso8601(scheduler_.wallNow()); });
  // While one copy cannot be read, none is written: a fresh copy elsewhere would
  // be read first at the next start and hide the user's own file for good.
  const auto paths = fileURLs();
  bool blocked = false;
  for (const auto& path : paths) blocked = !mayOverwrite(path) || blocked;
  // A copy whose folder does not exist is not asked for: an installed program keeps
  // the development folder's path of the machine it was built on.
  bool written = false;
  bool failed = blocked;
  if (auto bytes = encodeConfig(config_.get()); bytes && !blocked) {
    for (const auto& path : paths) {
      std::error_code ec;
      if (!std::filesystem::is_directory(path.parent_path(), ec)) continue;
      if (atomicWriteFile(path, *bytes)) {
        written = true;
      } else {
        failed = true;
      }
    }
  } else {
    failed = true;
  }
  lastSaveFailed_.set(failed || !written);
  if (written && !failed) {
    lastSavedFlash_.set(true);
    std::erase_if(flashResets_, [](const TaskHandle& h) { return !h.pending(); });
    flashResets_.push_back(scheduler_.after(
        SAVED_FLASH_SECONDS, weakly(shared_from_this(), [](ConfigurationStore& s) { s.lastSavedFlash_.set(false); })));
  }
  if (saved_) saved_();
}

}  // namespace viri
