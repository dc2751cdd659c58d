// Updates: the release check (20 s after launch, then every six hours, and when
// the user asks) and the install of the release it found. An install downloads the
// release archive and its detached signature into a private work folder, has the
// installer verify the signature, unpack the archive and find the bundle with this
// program's identifier, then starts the swap script detached and quits; the script
// puts the new bundle in place once this process has ended and starts it.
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
#include "conversation/subtitle_slot.h"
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

// What the install needs from the system.
class BundleInstaller {
 public:
  virtual ~BundleInstaller() = default;
  // No value when the program does not run from a bundle (a package manager's
  // install), which never replaces itself.
  [[nodiscard]] virtual std::optional<RunningBundle> runningBundle() const = 0;
  // Makes a new, empty folder that only this user can enter; no value on failure.
  virtual std::optional<std::filesystem::path> makeWorkFolder() = 0;
  // Checks the archive's signature, unpacks it into `unpackTo` and finds the bundle
  // at its top level; `done` gets the bundle's folder when its identifier is
  // `identifier`, and nothing for any failure. Nothing is unpacked unless the
  // signature is good.
  virtual void prepare(const std::filesystem::path& archive, const std::filesystem::path& signature,
                       const std::filesystem::path& unpackTo, const std::string& identifier,
                       std::function<void(std::optional<std::filesystem::path> bundle)> done) = 0;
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
  std::optional<std::filesystem::path> makeWorkFolder() override { return std::nullopt; }
  void prepare(const std::filesystem::path&, const std::filesystem::path&, const std::filesystem::path&,
               const std::string&, std::function<void(std::optional<std::filesystem::path>)> done) override {
    done(std::nullopt);
  }
  bool startDetached(const std::vector<std::string>&) override { return false; }
  void quit() override {}
};

// The script that swaps the bundles; every value reaches it as an argument:
// process id, installed bundle, new bundle, work folder.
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
  void finishCheck(const std::optional<std::string>& body, bool userInitiated);
  void downloaded(const std::filesystem::path& work, bool complete);
  void prepared(const std::filesystem::path& work, const std::optional<std::filesystem::path>& bundle);
  void fail();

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
  TaskHandle firstCheck_;
  TaskHandle updateTimer_;
  TaskHandle quitTask_;
};

}  // namespace viri
