#include "update/updates.h"

#include "core/file_util.h"

namespace viri {

// Waits for the program to end (at most three minutes), copies the new bundle
// beside the installed one under a name of this install's own, and exchanges the
// two folders in one step with the new bundle's own tool, which flushes the copy to
// disk before the exchange and the folder holding both after it. The exchange is
// atomic, so a kill at any moment leaves one whole bundle at the installed path:
// before it the old one, after it the new one. The new program is then started and
// the old copy kept until it says it runs (a note in the work folder, within a
// minute); a new program that ends or stays silent is stopped and the old bundle
// exchanged back. Whenever the old bundle stays or returns, the failure note tells
// the next start so, and the old program is started again. A copy left by an
// earlier, interrupted run of the same install is removed first.
const std::string_view SWAP_SCRIPT = R"SH(#!/bin/sh
pid=$1
target=$2
new=$3
work=$4
note=$5
unset VIRI_UPDATE_STARTED
echo $$ > "$work/swap.pid"
n=0
while kill -0 "$pid" 2>/dev/null && [ "$n" -lt 600 ]; do sleep 0.3; n=$((n + 1)); done
staged="$target.$(basename -- "$work")"
rm -rf -- "$staged"
ok=0
if cp -R -P -- "$new" "$staged" && "$staged/bin/virirodad" --exchange-folders "$staged" "$target"; then
  rm -f -- "$work/started"
  VIRI_UPDATE_STARTED="$work/started" "$target/bin/virirodad" </dev/null >/dev/null 2>&1 &
  child=$!
  n=0
  while [ ! -e "$work/started" ] && kill -0 "$child" 2>/dev/null && [ "$n" -lt 200 ]; do sleep 0.3; n=$((n + 1)); done
  if [ -e "$work/started" ]; then
    ok=1
    rm -rf -- "$staged"
  else
    kill "$child" 2>/dev/null
    "$staged/bin/virirodad" --exchange-folders "$staged" "$target" && rm -rf -- "$staged"
  fi
else
  rm -rf -- "$staged"
fi
if [ "$ok" -ne 1 ]; then
  mkdir -p -- "$(dirname -- "$note")" && : > "$note"
  "$target/bin/virirodad" </dev/null >/dev/null 2>&1 &
fi
rm -rf -- "$work"
)SH";

namespace {

bool succeeded(const HttpDownload& download) {
  return download.complete && download.status >= 200 && download.status <= 299;
}

}  // namespace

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
  // A swap that started this program learns that it runs; folders of earlier,
  // failed installs go; and a swap that had to keep the old bundle is reported.
  installer_.removeStaleWorkFolders();
  installer_.confirmStarted();
  if (installer_.takeSwapFailure()) subtitles_.show(l10n_.t("update.swapFailed"), 10);
  firstCheck_ = scheduler_.after(20, weakly(shared_from_this(), [](Updates& u) { u.check(false); }));
  updateTimer_ = scheduler_.every(21600, 600, weakly(shared_from_this(), [](Updates& u) { u.check(false); }));
}

void Updates::check(bool userInitiated) {
  const auto url = releaseFeedURL(settings_);
  if (!url) {
    // No feed means no checks; a feed that is named but refused (not https) is a
    // check that failed.
    if (userInitiated && !settings_.releaseFeed.empty()) subtitles_.show(l10n_.t("update.checkFailed"), 5);
    return;
  }
  http_.get(*url, releaseFeedHeaders(settings_), 20,
            weakly(shared_from_this(),
                   [userInitiated](Updates& u, HttpResponse response) { u.finishCheck(response, userInitiated); }));
}

void Updates::finishCheck(const HttpResponse& response, bool userInitiated) {
  const auto answer = readReleaseFeed(response);
  if (answer.outcome == FeedOutcome::failed) {
    availableUpdate_.set(std::nullopt);
    if (userInitiated) subtitles_.show(l10n_.t("update.checkFailed"), 5);
    return;
  }
  const auto& row = answer.row;
  if (row && isVersion(row->version, currentVersion_)) {
    const bool announce = userInitiated || announcedUpdateVersion_ != row->version;
    if (announce) announcedUpdateVersion_ = row->version;
    // A program that cannot replace itself offers no install; the system's
    // package manager brings the new version.
    if (!installer_.runningBundle()) {
      availableUpdate_.set(std::nullopt);
      if (announce) subtitles_.show(l10n_.t("update.fromPackageManager", {{"version", row->version}}), 20);
      return;
    }
    availableUpdate_.set(AvailableUpdate{row->version, row->downloadURL, row->notes});
    if (announce) subtitles_.show(l10n_.t("update.available", {{"version", row->version}}), 20);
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
  installingUpdate_ = update;
  // A program that does not run from a bundle, or has no key to check releases
  // with, never replaces itself.
  if (!installing_ || settings_.releasePublicKey.empty()) {
    fail(std::nullopt);
    return;
  }
  // Found out now rather than after the download: the swap could only fail, and
  // the program would come back unchanged.
  if (!installer_.canReplace(installing_->path)) {
    fail(std::nullopt, "update.notWritable");
    return;
  }
  const auto work = installer_.makeWorkFolder();
  if (!work) {
    fail(std::nullopt);
    return;
  }
  // The statement first: a release that is not the one offered is refused before
  // its archive is fetched.
  http_.download(releaseFileURL(update->downloadURL, RELEASE_STATEMENT_SUFFIX), *work / "release.statement",
                 MAX_STATEMENT_BYTES, weakly(shared_from_this(), [work = *work](Updates& u, HttpDownload statement) {
                   u.statementArrived(work, statement);
                 }));
}

void Updates::statementArrived(const std::filesystem::path& work, const HttpDownload& download) {
  if (succeeded(download)) {
    const auto statement = installer_.readSignedStatement(work / "release.statement");
    if (!statement || !isExpectedRelease(statement->identifier, statement->version,
                                         {installing_->identifier, installingUpdate_->version, currentVersion_})) {
      fail(work);
      return;
    }
    downloadArchive(work, statement);
  } else if (download.status == 404) {
    // A release published before statements: its archive's own signature, with
    // the manifest check binding the version once it is unpacked.
    downloadArchive(work, std::nullopt);
  } else {
    fail(work);
  }
}

void Updates::downloadArchive(const std::filesystem::path& work, std::optional<ReleaseStatement> statement) {
  const std::string url = installingUpdate_->downloadURL;
  const std::size_t limit = statement ? static_cast<std::size_t>(statement->length) : MAX_RELEASE_BYTES;
  http_.download(url, work / "update.zip", limit,
                 weakly(shared_from_this(), [url, work, statement](Updates& u, HttpDownload archive) {
                   if (!succeeded(archive)) {
                     u.fail(work);
                     return;
                   }
                   if (statement) {
                     u.prepare(work, statement);
                     return;
                   }
                   u.http_.download(releaseFileURL(url, RELEASE_SIGNATURE_SUFFIX), work / "update.zip.sig",
                                    MAX_SIGNATURE_BYTES,
                                    weakly(u.shared_from_this(), [work](Updates& v, HttpDownload signature) {
                                      if (succeeded(signature)) {
                                        v.prepare(work, std::nullopt);
                                      } else {
                                        v.fail(work);
                                      }
                                    }));
                 }));
}

void Updates::prepare(const std::filesystem::path& work, std::optional<ReleaseStatement> statement) {
  ReleaseToPrepare release;
  release.archive = work / "update.zip";
  release.unpackTo = work / "new";
  if (!statement) release.signature = work / "update.zip.sig";
  release.statement = std::move(statement);
  release.expected = {installing_->identifier, installingUpdate_->version, currentVersion_};
  installer_.prepare(
      release, weakly(shared_from_this(),
                      [work](Updates& u, std::optional<std::filesystem::path> bundle) { u.prepared(work, bundle); }));
}

void Updates::prepared(const std::filesystem::path& work, const std::optional<std::filesystem::path>& bundle) {
  if (!bundle) {
    fail(work);
    return;
  }
  const auto script = work / "swap.sh";
  if (!atomicWriteFile(script, SWAP_SCRIPT, FileAccess::privateToUser)) {
    fail(work);
    return;
  }
  if (!installer_.startDetached({"/usr/bin/nohup", "/bin/sh", script.string(), std::to_string(processId_),
                                 installing_->path.string(), bundle->string(), work.string(),
                                 installer_.swapFailureNote().string()})) {
    fail(work);
    return;
  }
  subtitles_.show(l10n_.t("update.installing"), 10);
  quitTask_ = scheduler_.after(1.5, [this] { installer_.quit(); });
}

void Updates::fail(const std::optional<std::filesystem::path>& work, const char* key) {
  // The work folder holds the archive (up to a gigabyte); nothing of a failed
  // install is kept.
  if (work) installer_.discardWorkFolder(*work);
  isUpdating_.set(false);
  subtitles_.show(l10n_.t(key), 10);
}

}  // namespace viri
