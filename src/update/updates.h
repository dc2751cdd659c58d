// Updates: the release check (20 s after launch, then every six hours, and when
// the user asks) and the install of the release it found. An install first fetches
// the release's signed statement (which release it is: identifier, version, length
// and SHA-256 of the archive) and refuses a release that is not this program, not
// the version offered, or not newer than the running one before anything large is
// downloaded. It then downloads the archive into a private work folder and has the
// installer check it against the statement, unpack it and check the bundle's
// manifest the same way. Releases published before statements existed carry only a
// detached signature of the archive; they install only when the unpacked manifest
// passes that check. Finally it starts the swap script detached and quits; the
// script puts the new bundle in place once this process has ended, starts it, and
// keeps the old copy until the new program says it runs.
//
// A program that cannot replace itself (one installed by the system's package
// manager) announces a newer release as one to get from the package manager and
// publishes no install.
//
// Threading: main thread only; the installer's slow work runs elsewhere and answers
// on the main thread. Lifetime: owned by the store; its timers stop with it, and
// answers that arrive after it is gone are dropped.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/l10n.h"
#include "conversation/http_client.h"
#include "core/subtitle_slot.h"
#include "core/observable.h"
#include "core/scheduler.h"
#include "update/release_feed.h"

namespace viri {

struct AvailableUpdate {
  std::string version;
  std::string downloadURL;
  std::string notes;
  bool operator==(const AvailableUpdate&) const = default;
};

// The installed bundle this process runs from.
struct RunningBundle {
  std::filesystem::path path;
  std::string identifier;
  std::string version;  // Empty when the manifest names none.
};

// A downloaded release to check and unpack.
struct ReleaseToPrepare {
  std::filesystem::path archive;
  std::filesystem::path unpackTo;
  // The signed statement the archive must match (length and SHA-256); when there
  // is none, `signature` holds the archive's detached signature instead.
  std::optional<ReleaseStatement> statement;
  std::optional<std::filesystem::path> signature;
  ExpectedRelease expected;
};

// What the install needs from the system.
class BundleInstaller {
 public:
  virtual ~BundleInstaller() = default;
  // No value when the program does not run from a bundle (a package manager's
  // install), which never replaces itself.
  [[nodiscard]] virtual std::optional<RunningBundle> runningBundle() const = 0;
  // Whether this user may replace the bundle: write both it and the folder it is in.
  [[nodiscard]] virtual bool canReplace(const std::filesystem::path& bundle) const = 0;
  // Makes a new, empty folder that only this user can enter; no value on failure.
  virtual std::optional<std::filesystem::path> makeWorkFolder() = 0;
  // Removes a work folder with everything in it.
  virtual void discardWorkFolder(const std::filesystem::path& work) = 0;
  // Removes work folders that earlier runs left behind, except one a swap is
  // still using.
  virtual void removeStaleWorkFolders() = 0;
  // Reads a statement file and checks its signature; no value unless both are good.
  virtual std::optional<ReleaseStatement> readSignedStatement(const std::filesystem::path& file) = 0;
  // Checks the archive (against the statement, or its detached signature),
  // unpacks it and finds the bundle at its top level; `done` gets the bundle's
  // folder when its manifest is the expected release, and nothing for any
  // failure. Nothing is unpacked unless the archive checks out.
  virtual void prepare(const ReleaseToPrepare& release,
                       std::function<void(std::optional<std::filesystem::path> bundle)> done) = 0;
  // Where the swap script notes that it could not put the new bundle in place.
  [[nodiscard]] virtual std::filesystem::path swapFailureNote() const = 0;
  // Whether a swap failed since the last call; the note is removed.
  virtual bool takeSwapFailure() = 0;
  // Tells a swap that started this program that it runs well, so the swap keeps
  // the new bundle; does nothing when no swap started it.
  virtual void confirmStarted() = 0;
  // Starts a program that outlives this process; false when it could not start.
  virtual bool startDetached(const std::vector<std::string>& argv) = 0;
  // Ends the program the normal way.
  virtual void quit() = 0;
};

// The installer of a program that does not run from a bundle: it has nothing to
// replace.
class NoBundleInstaller final : public BundleInstaller {
 public:
  [[nodiscard]] std::optional<RunningBundle> runningBundle() const override { return std::nullopt; }
  [[nodiscard]] bool canReplace(const std::filesystem::path&) const override { return false; }
  std::optional<std::filesystem::path> makeWorkFolder() override { return std::nullopt; }
  void discardWorkFolder(const std::filesystem::path&) override {}
  void removeStaleWorkFolders() override {}
  std::optional<ReleaseStatement> readSignedStatement(const std::filesystem::path&) override { return std::nullopt; }
  void prepare(const ReleaseToPrepare&, std::function<void(std::optional<std::filesystem::path>)> done) override {
    done(std::nullopt);
  }
  [[nodiscard]] std::filesystem::path swapFailureNote() const override { return {}; }
  bool takeSwapFailure() override { return false; }
  void confirmStarted() override {}
  bool startDetached(const std::vector<std::string>&) override { return false; }
  void quit() override {}
};

// The script that swaps the bundles; every value reaches it as an argument:
// process id, installed bundle, new bundle, work folder, swap failure note.
extern const std::string_view SWAP_SCRIPT;

// Release archives are far smaller; the bound keeps a wrong address from filling
// the disk.
inline constexpr std::size_t MAX_RELEASE_BYTES = std::size_t{1} << 30;
inline constexpr std::size_t MAX_SIGNATURE_BYTES = 4096;

class Updates : public std::enable_shared_from_this<Updates> {
 public:
  Updates(Scheduler& scheduler, HttpClient& http, BundleInstaller& installer, SubtitleSlot& subtitles, L10n& l10n,
          DeploymentSettings settings, std::string currentVersion, int processId,
          Published<std::optional<AvailableUpdate>>& availableUpdate, Published<bool>& isUpdating);
  Updates(const Updates&) = delete;
  Updates& operator=(const Updates&) = delete;

  void start();
  void check(bool userInitiated);
  void install();
  [[nodiscard]] const std::string& currentVersion() const { return currentVersion_; }

 private:
  void finishCheck(const HttpResponse& response, bool userInitiated);
  void statementArrived(const std::filesystem::path& work, const HttpDownload& download);
  void downloadArchive(const std::filesystem::path& work, std::optional<ReleaseStatement> statement);
  void prepare(const std::filesystem::path& work, std::optional<ReleaseStatement> statement);
  void prepared(const std::filesystem::path& work, const std::optional<std::filesystem::path>& bundle);
  void fail(const std::optional<std::filesystem::path>& work, const char* key = "update.failed");

  Scheduler& scheduler_;
  HttpClient& http_;
  BundleInstaller& installer_;
  SubtitleSlot& subtitles_;
  L10n& l10n_;
  DeploymentSettings settings_;
  std::string currentVersion_;
  int processId_;
  Published<std::optional<AvailableUpdate>>& availableUpdate_;
  Published<bool>& isUpdating_;
  std::optional<std::string> announcedUpdateVersion_;
  std::optional<RunningBundle> installing_;
  std::optional<AvailableUpdate> installingUpdate_;
  TaskHandle firstCheck_;
  TaskHandle updateTimer_;
  TaskHandle quitTask_;
};

}  // namespace viri
