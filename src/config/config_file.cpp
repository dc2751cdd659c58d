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
// save; a copy beside it keeps a hand edit with one typo from being lost.
void RealVirirodadStore::backUpRejectedConfig(const std::filesystem::path& path) const {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return;
  auto backup = path;
  backup += ".rejected-" + formatCompactTimestamp(env_.scheduler->wallNow());
  std::filesystem::copy_file(path, backup, std::filesystem::copy_options::skip_existing, ec);
}

void RealVirirodadStore::loadConfigFromDisk() {
  const auto candidates = configFileURLs();
  if (candidates.empty()) {
    localConfigPath.set("");
    saveConfigToDisk();
    return;
  }
  localConfigPath.set(candidates.front().string());

  std::optional<LocalVirirodadConfig> loaded;
  for (const auto& path : candidates) {
    auto text = readFileLimited(path, MAX_CONFIG_BYTES);
    if (text) loaded = decodeConfig(*text);
    if (loaded) break;
    backUpRejectedConfig(path);
  }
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
  if (auto bytes = encodeConfig(config.get())) {
    for (const auto& path : configFileURLs()) atomicWriteFile(path, *bytes);
  }
  lastSavedFlash.set(true);
  std::erase_if(flashResets_, [](const TaskHandle& h) { return !h.pending(); });
  flashResets_.push_back(scheduler().after(
      SAVED_FLASH_SECONDS, weakly(shared_from_this(), [](RealVirirodadStore& s) { s.lastSavedFlash.set(false); })));
  syncWithControlCenterBridge();
}

}  // namespace viri
