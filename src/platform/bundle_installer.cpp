#include "platform/bundle_installer.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <thread>

#include "core/file_util.h"
#include "platform/glib_scheduler.h"
#include "platform/release_archive.h"

namespace viri {

std::optional<RunningBundle> bundleOfExecutable(const std::filesystem::path& executable) {
  const auto bundle = executable.parent_path().parent_path();
  if (executable.parent_path().filename() != "bin" || bundle.extension() != ".app") return std::nullopt;
  const auto manifest = readBundleManifest(bundle);
  if (!manifest) return std::nullopt;
  return RunningBundle{bundle, manifest->identifier, manifest->version};
}

bool exchangeFolders(const std::filesystem::path& a, const std::filesystem::path& b) {
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
  // Without the exchange there is a moment with nothing at b.
  auto aside = b;
  aside += ".old";
  std::error_code ec;
  std::filesystem::remove_all(aside, ec);
  if (::rename(b.c_str(), aside.c_str()) != 0) return false;
  if (::rename(a.c_str(), b.c_str()) != 0) {
    ::rename(aside.c_str(), b.c_str());
    return false;
  }
  return ::rename(aside.c_str(), a.c_str()) == 0;
}

std::optional<RunningBundle> LinuxBundleInstaller::runningBundle() const {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return bundleOfExecutable(exe);
}

std::optional<std::filesystem::path> LinuxBundleInstaller::makeWorkFolder() {
  gchar* uuid = g_uuid_string_random();
  const auto folder = std::filesystem::path(g_get_tmp_dir()) / (std::string("qen-update-") + uuid);
  g_free(uuid);
  // A new folder only this user can enter; one already there is never reused.
  if (::mkdir(folder.c_str(), 0700) != 0) return std::nullopt;
  return folder;
}

void LinuxBundleInstaller::prepare(const std::filesystem::path& archive, const std::filesystem::path& signature,
                                   const std::filesystem::path& unpackTo, const std::string& identifier,
                                   std::function<void(std::optional<std::filesystem::path> bundle)> done) {
  std::thread([archive, signature, unpackTo, identifier, key = publicKey_, done = std::move(done)]() mutable {
    std::optional<std::filesystem::path> result;
    const auto sig = readFileChecked(signature, {.maxBytes = MAX_SIGNATURE_BYTES, .noLinks = true});
    if (sig.status != ReadStatus::ok || !verifyReleaseSignature(archive, sig.text, key)) {
      std::fprintf(stderr, "update: the release's signature is missing or not good\n");
    } else if (const auto unpacked = unpackReleaseArchive(archive, unpackTo); !unpacked.ok) {
      std::fprintf(stderr, "update: the release could not be unpacked: %s\n", unpacked.error.c_str());
    } else if (const auto bundle = findTopLevelBundle(unpackTo); !bundle) {
      std::fprintf(stderr, "update: the release holds no bundle\n");
    } else if (const auto manifest = readBundleManifest(*bundle); !manifest || manifest->identifier != identifier) {
      std::fprintf(stderr, "update: the release's bundle is not this program's\n");
    } else if (!std::filesystem::is_regular_file(*bundle / "bin" / "virirodad")) {
      std::fprintf(stderr, "update: the release's bundle has no program\n");
    } else {
      result = *bundle;
    }
    postToMainLoop([done = std::move(done), result] { done(result); });
  }).detach();
}

bool LinuxBundleInstaller::startDetached(const std::vector<std::string>& argv) {
  std::vector<gchar*> args;
  for (const auto& a : argv) args.push_back(const_cast<gchar*>(a.c_str()));
  args.push_back(nullptr);
  GError* error = nullptr;
  const gboolean started = g_spawn_async(
      nullptr, args.data(), nullptr, static_cast<GSpawnFlags>(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
      nullptr, nullptr, nullptr, &error);
  if (error) {
    std::fprintf(stderr, "update: %s\n", error->message);
    g_error_free(error);
  }
  return started != FALSE;
}

void LinuxBundleInstaller::quit() {
  if (GApplication* app = g_application_get_default()) g_application_quit(app);
}

}  // namespace viri
