#include "update/updates.h"

#include "core/file_util.h"

namespace viri {

// Waits for the program to end (at most three minutes), copies the new bundle
// beside the installed one, exchanges the two folders in one step with the new
// bundle's own tool, removes the old copy, starts the program and removes the work
// folder. The exchange is atomic, so a kill at any moment leaves one whole bundle
// at the installed path: before it the old one, after it the new one. A copy left
// by an earlier, interrupted run is removed first.
const std::string_view SWAP_SCRIPT = R"(#!/bin/sh
pid=$1
target=$2
new=$3
work=$4
n=0
while kill -0 "$pid" 2>/dev/null && [ "$n" -lt 600 ]; do sleep 0.3; n=$((n + 1)); done
staged="$target.new"
rm -rf -- "$staged"
if cp -R -P -- "$new" "$staged" && "$staged/bin/virirodad" --exchange-folders "$staged" "$target"; then
  rm -rf -- "$staged"
else
  rm -rf -- "$staged"
fi
"$target/bin/virirodad" </dev/null >/dev/null 2>&1 &
rm -rf -- "$work"
)";

Updates::Updates(Scheduler& scheduler, HttpClient& http, BundleInstaller& installer, SubtitleSlot& subtitles,
                 L10n& l10n, DeploymentSettings settings, std::string currentVersion, int processId,
                 Published<std::optional<AvailableUpdate>>& availableUpdate, Published<bool>& isUpdating)
    : scheduler_(scheduler),
      http_(http),
      installer_(installer),
      subtitles_(subtitles),
      l10n_(l10n),
      settings_(std::move(settings)),
      currentVersion_(std::move(currentVersion)),
      processId_(processId),
      availableUpdate_(availableUpdate),
      isUpdating_(isUpdating) {}

void Updates::start() {
  firstCheck_ = scheduler_.after(20, weakly(shared_from_this(), [](Updates& u) { u.check(false); }));
  updateTimer_ = scheduler_.every(21600, 600, weakly(shared_from_this(), [](Updates& u) { u.check(false); }));
}

void Updates::check(bool userInitiated) {
  const auto url = releaseFeedURL(settings_);
  if (!url) return;
  http_.get(*url, releaseFeedHeaders(settings_), 20,
            weakly(shared_from_this(), [userInitiated](Updates& u, std::optional<std::string> body) {
              u.finishCheck(body, userInitiated);
            }));
}

void Updates::finishCheck(const std::optional<std::string>& body, bool userInitiated) {
  const auto row = readReleaseFeed(body);
  if (row && isVersion(row->version, currentVersion_)) {
    availableUpdate_.set(AvailableUpdate{row->version, row->downloadURL, row->notes});
    if (userInitiated || announcedUpdateVersion_ != row->version) {
      announcedUpdateVersion_ = row->version;
      subtitles_.show(l10n_.t("update.available", {{"version", row->version}}), 20);
    }
    return;
  }
  availableUpdate_.set(std::nullopt);
  if (userInitiated) subtitles_.show(l10n_.t("update.upToDate", {{"version", currentVersion_}}), 5);
}

void Updates::install() {
  const auto update = availableUpdate_.get();
  if (!update || isUpdating_.get()) return;
  isUpdating_.set(true);
  subtitles_.show(l10n_.t("update.downloading"), 120);
  installing_ = installer_.runningBundle();
  const auto work = installer_.makeWorkFolder();
  // A program that does not run from a bundle, or has no key to check releases
  // with, never replaces itself.
  if (!installing_ || !work || settings_.releasePublicKey.empty()) {
    fail();
    return;
  }
  // The archive first, then its detached signature published beside it.
  const std::string url = update->downloadURL;
  http_.download(url, *work / "update.zip", MAX_RELEASE_BYTES,
                 weakly(shared_from_this(), [url, work = *work](Updates& u, HttpDownload archive) {
                   if (!archive.complete || archive.status < 200 || archive.status > 299) {
                     u.downloaded(work, false);
                     return;
                   }
                   u.http_.download(
                       url + ".sig", work / "update.zip.sig", MAX_SIGNATURE_BYTES,
                       weakly(u.shared_from_this(), [work](Updates& v, HttpDownload signature) {
                         v.downloaded(work, signature.complete && signature.status >= 200 && signature.status <= 299);
                       }));
                 }));
}

void Updates::downloaded(const std::filesystem::path& work, bool complete) {
  if (!complete) {
    fail();
    return;
  }
  installer_.prepare(work / "update.zip", work / "update.zip.sig", work / "new", installing_->identifier,
                     weakly(shared_from_this(), [work](Updates& u, std::optional<std::filesystem::path> bundle) {
                       u.prepared(work, bundle);
                     }));
}

void Updates::prepared(const std::filesystem::path& work, const std::optional<std::filesystem::path>& bundle) {
  if (!bundle) {
    fail();
    return;
  }
  const auto script = work / "swap.sh";
  if (!atomicWriteFile(script, SWAP_SCRIPT, FileAccess::privateToUser)) {
    fail();
    return;
  }
  if (!installer_.startDetached({"/usr/bin/nohup", "/bin/sh", script.string(), std::to_string(processId_),
                                 installing_->path.string(), bundle->string(), work.string()})) {
    fail();
    return;
  }
  subtitles_.show(l10n_.t("update.installing"), 10);
  quitTask_ = scheduler_.after(1.5, [this] { installer_.quit(); });
}

void Updates::fail() {
  isUpdating_.set(false);
  subtitles_.show(l10n_.t("update.failed"), 10);
}

}  // namespace viri
