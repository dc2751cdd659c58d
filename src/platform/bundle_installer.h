// The system side of an update install for a program that runs from a bundle: a
// folder whose name ends in ".app" holding bin/virirodad, share/ and a
// manifest.json with the bundle's identifier and version. The slow part (checking
// the signature, unpacking, reading the manifest) runs on a thread of its own and
// answers on the main loop.
//
// Threading: main thread, except prepare's worker, which touches only the files
// it is given. Lifetime: made by the composition root and kept for the whole run.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "update/updates.h"

namespace viri {

// The bundle that holds the given executable (bundle/bin/program), when there is
// one with a readable manifest.
std::optional<RunningBundle> bundleOfExecutable(const std::filesystem::path& executable);

// Exchanges two folders in one step where the file system can; elsewhere by two
// renames, undoing the first when the second fails. False when they are as before.
bool exchangeFolders(const std::filesystem::path& a, const std::filesystem::path& b);

class LinuxBundleInstaller final : public BundleInstaller {
 public:
  explicit LinuxBundleInstaller(std::string publicKey) : publicKey_(std::move(publicKey)) {}

  [[nodiscard]] std::optional<RunningBundle> runningBundle() const override;
  std::optional<std::filesystem::path> makeWorkFolder() override;
  void prepare(const std::filesystem::path& archive, const std::filesystem::path& signature,
               const std::filesystem::path& unpackTo, const std::string& identifier,
               std::function<void(std::optional<std::filesystem::path> bundle)> done) override;
  bool startDetached(const std::vector<std::string>& argv) override;
  void quit() override;

 private:
  std::string publicKey_;
};

}  // namespace viri
