// The system side of an update install for a program that runs from a bundle: a
// folder whose name ends in ".app" holding bin/virirodad, share/ and a
// manifest.json with the bundle's identifier and version. The slow part (checking
// the archive, unpacking, reading the manifest) runs on a thread of its own and
// answers on the main loop. Work folders live in the temporary folder as
// "qen-update-<uuid>"; the swap script notes a swap that kept the old bundle in the
// user's cache folder, and the new program tells the swap that it runs by making
// the file named in VIRI_UPDATE_STARTED.
//
// Threading: main thread, except prepare's worker, which touches only the files
// it is given. Lifetime: made by the composition root and kept for the whole run.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "update/updates.h"

namespace viri {

// The bundle that holds the given executable (bundle/bin/program), when there is
// one with a readable manifest.
std::optional<RunningBundle> bundleOfExecutable(const std::filesystem::path& executable);

// Exchanges two folders in one step where the file system can; elsewhere with
// exchangeFoldersByRenames. Everything on a's file system is flushed to disk before
// the exchange, and the folders holding a and b after it, so that a power cut
// never leaves the exchanged names pointing at unwritten files. False when they
// are as before.
bool exchangeFolders(const std::filesystem::path& a, const std::filesystem::path& b);

// The exchange by three renames, through "<a>.aside", for file systems without an
// atomic exchange. It never removes anything: when "<a>.aside" exists already it
// refuses, and a failed step is undone so that b holds a bundle again.
bool exchangeFoldersByRenames(const std::filesystem::path& a, const std::filesystem::path& b);

// Removes the "qen-update-*" folders directly in `tmp` that belong to this user and
// are real folders (not links), except `keep`, any that a running install holds
// locked (flock) and any whose swap.pid names a process that still runs.
void removeStaleWorkFolders(const std::filesystem::path& tmp, const std::optional<std::filesystem::path>& keep);

class LinuxBundleInstaller final : public BundleInstaller {
 public:
  explicit LinuxBundleInstaller(std::string publicKey) : publicKey_(std::move(publicKey)) {}
  LinuxBundleInstaller(const LinuxBundleInstaller&) = delete;
  LinuxBundleInstaller& operator=(const LinuxBundleInstaller&) = delete;
  ~LinuxBundleInstaller() override;

  [[nodiscard]] std::optional<RunningBundle> runningBundle() const override;
  [[nodiscard]] bool canReplace(const std::filesystem::path& bundle) const override;
  std::optional<std::filesystem::path> makeWorkFolder() override;
  void discardWorkFolder(const std::filesystem::path& work) override;
  void removeStaleWorkFolders() override;
  std::optional<ReleaseStatement> readSignedStatement(const std::filesystem::path& file) override;
  void prepare(const ReleaseToPrepare& release,
               std::function<void(std::optional<std::filesystem::path> bundle)> done) override;
  [[nodiscard]] std::filesystem::path swapFailureNote() const override;
  bool takeSwapFailure() override;
  void confirmStarted() override;
  bool startDetached(const std::vector<std::string>& argv) override;
  void quit() override;

  // The check and unpacking prepare runs on its worker; the bundle's folder, or
  // nothing (with the reason written to the error stream).
  static std::optional<std::filesystem::path> prepareNow(const ReleaseToPrepare& release, const std::string& key);

 private:
  std::string publicKey_;
  // The open, locked work folders of installs in progress.
  std::map<std::filesystem::path, int> workLocks_;
};

}  // namespace viri
