/*
 * Applies a developer's snapshot request to the live mascot, captures pictures of it a little
 * later, and can undo the changes afterwards. check() reads and parses "snapshot-request.json"
 * from the development folder, deletes it, and pushes the requested accent, language, subtitle,
 * capsule, activity state and settings window into the store. It then schedules capture() after
 * CAPTURE_DELAY, handing it the accent and language that were in effect before the request.
 * capture() writes the pictures through the weakly held ports and, when the request asks for
 * restore, puts those values back.
 */
#include "app/snapshot_requests.h"

#include "core/file_util.h"
#include "core/json_util.h"

namespace viri {

namespace {
constexpr std::size_t MAX_REQUEST_BYTES = 1u << 20;
constexpr double CAPTURE_DELAY = 2.0;
constexpr double SUBTITLE_SECONDS = 20.0;
}  // namespace

// Each member is read through the two lambdas, so a member of the wrong JSON type is treated like
// a missing one. A tag containing '/' or a NUL byte is dropped, and the default "shot" stays.
std::optional<SnapshotRequest> parseSnapshotRequest(const std::string& text) {
  auto parsed = parseJsonLimited(text, {MAX_REQUEST_BYTES, 16});
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const Json& j = *parsed;
  auto string = [&j](const char* key) -> std::optional<std::string> {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  auto boolean = [&j](const char* key) -> std::optional<bool> {
    auto it = j.find(key);
    if (it == j.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
  };
  SnapshotRequest r;
  // The tag names files in the snapshots folder: one that would reach another
  // folder is not taken.
  if (auto tag = string("tag"); tag && tag->find('/') == std::string::npos && tag->find('\0') == std::string::npos) {
    r.tag = *tag;
  }
  r.accent = string("accent");
  r.lang = string("lang");
  r.subtitle = string("subtitle");
  r.capsule = boolean("capsule").value_or(false);
  r.input = string("input").value_or("");
  r.state = string("state");
  r.settings = boolean("settings").value_or(false);
  // With no boolean "restore" member, capture() undoes the changes by default.
  r.restore = boolean("restore").value_or(true);
  return r;
}

SnapshotRequests::SnapshotRequests(std::shared_ptr<RealVirirodadStore> store, std::weak_ptr<SnapshotPorts> ports,
                                   std::filesystem::path devDir)
    : store_(std::move(store)), ports_(std::move(ports)), devDir_(std::move(devDir)) {}

void SnapshotRequests::check() {
  const auto file = devDir_ / "snapshot-request.json";
  auto read = readFileChecked(file, {MAX_REQUEST_BYTES, /*noLinks=*/true, /*ownOnly=*/true});
  if (read.status != ReadStatus::ok) return;
  auto request = parseSnapshotRequest(read.text);
  if (!request) return;  // Stays in place and is read again next time.
  std::error_code ignored;
  // Removal errors are ignored; if the file survives, the next check() applies the same request
  // again.
  std::filesystem::remove(file, ignored);

  RealVirirodadStore& s = *store_;
  // Both values are read before any change below, so capture() can restore what was shown before
  // the request.
  const std::string accent = s.config->borderAccent;
  const std::optional<std::string> language = s.config->appLanguage;

  // An accent is applied only when borderAccentFromRaw accepts it; otherwise the current accent is
  // kept.
  if (request->accent && borderAccentFromRaw(*request->accent)) {
    s.config.mutate([&](LocalVirirodadConfig& c) { c.borderAccent = *request->accent; });
  }
  if (request->lang) s.setAppLanguage(*request->lang);
  if (request->subtitle) {
    s.showTransientSubtitle(*request->subtitle, SUBTITLE_SECONDS);
  } else {
    s.subtitle.set(std::nullopt);
  }
  if (request->capsule) {
    s.showCommandCapsule.set(true);
    s.commandInput.set(request->input);
  }
  if (request->state) {
    if (auto state = activityStateFromRaw(*request->state)) s.activityState.set(*state);
  }
  bool openedSettings = false;
  if (request->settings) {
    if (auto ports = ports_.lock()) openedSettings = ports->openSettingsForSnapshot();
  }
  std::filesystem::create_directories(devDir_ / "snapshots", ignored);

  // Finished handles are dropped first, so the list does not grow by one for every request.
  std::erase_if(captures_, [](const TaskHandle& h) { return !h.pending(); });
  captures_.push_back(s.scheduler().after(CAPTURE_DELAY, [this, r = *request, accent, language, openedSettings] {
    capture(r, accent, language, openedSettings);
  }));
}

void SnapshotRequests::capture(const SnapshotRequest& request, const std::string& accent,
                               const std::optional<std::string>& language, bool openedSettings) {
  auto ports = ports_.lock();
  if (!ports) return;
  const auto dir = devDir_ / "snapshots";
  // With the default tag this writes under "snapshots/mascot-shot"; the result of writeSnapshot is
  // not checked.
  ports->writeSnapshot(SnapshotPorts::Target::panel, dir / ("mascot-" + request.tag));
  if (openedSettings) ports->writeSnapshot(SnapshotPorts::Target::settings, dir / ("settings-" + request.tag));
  if (!request.restore) return;
  RealVirirodadStore& s = *store_;
  // Accent and language go back to the values saved in check(), and the activity state becomes
  // idle whatever it was before. The subtitle and command input are not touched.
  s.config.mutate([&](LocalVirirodadConfig& c) { c.borderAccent = accent; });
  s.setAppLanguage(language);
  s.showCommandCapsule.set(false);
  s.activityState.set(MascotActivityState::idle);
  if (openedSettings) ports->closeSettingsAfterSnapshot();
}

}  // namespace viri
