#include "platform/bundle_installer.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "core/file_util.h"
#include "platform/glib_scheduler.h"
#include "platform/release_archive.h"

namespace viri {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view WORK_FOLDER_PREFIX = "qen-update-";
constexpr const char* STARTED_VARIABLE = "VIRI_UPDATE_STARTED";

fs::path folderOf(const fs::path& path) {
  const auto parent = path.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

// Flushes everything written to the file system that holds the folder, the
// freshly copied bundle among it: one call instead of an fsync per file.
bool flushFileSystemOf(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  const bool flushed = ::syncfs(fd) == 0;
  ::close(fd);
  return flushed;
}

// Makes the names in a folder (a rename into or out of it) durable.
void flushFolder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

bool processRuns(pid_t pid) {
  return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

// Whether an install of a program that still runs holds the folder's lock (see
// makeWorkFolder); another session of this user may be downloading into it.
bool lockedByAnInstall(const fs::path& work) {
  const int fd = ::open(work.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return locked;
}

// Whether a swap script that is still running uses the work folder.
bool swapRunsIn(const fs::path& work) {
  const auto read = readFileChecked(work / "swap.pid", {.maxBytes = 32, .noLinks = true});
  if (read.status != ReadStatus::ok) return false;
  std::string_view text = read.text;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
  return error == std::errc() && end == text.data() + text.size() && processRuns(pid);
}

}  // namespace

std::optional<RunningBundle> bundleOfExecutable(const fs::path& executable) {
  const auto bundle = executable.parent_path().parent_path();
  if (executable.parent_path().filename() != "bin" || bundle.extension() != ".app") return std::nullopt;
  const auto manifest = readBundleManifest(bundle);
  if (!manifest) return std::nullopt;
  return RunningBundle{bundle, manifest->identifier, manifest->version};
}

bool exchangeFoldersByRenames(const fs::path& a, const fs::path& b) {
  auto aside = a;
  aside += ".aside";
  // A name of a's own making; something already there is not ours to replace.
  struct stat st {};
  if (::lstat(aside.c_str(), &st) == 0 || errno != ENOENT) return false;
  if (::rename(b.c_str(), aside.c_str()) != 0) return false;
  if (::rename(a.c_str(), b.c_str()) != 0) {
    // Put the old folder back; b is free again, so this rename is the reverse of
    // the one that just succeeded.
    ::rename(aside.c_str(), b.c_str());
    return false;
  }
  // b holds a's folder now; should this last rename fail, b's old folder stays
  // whole at the aside name.
  (void)::rename(aside.c_str(), a.c_str());
  return true;
}

bool exchangeFolders(const fs::path& a, const fs::path& b) {
  if (!flushFileSystemOf(a)) return false;
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0) {
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
    if (!exchangeFoldersByRenames(a, b)) return false;
  }
  flushFolder(folderOf(b));
  if (folderOf(a) != folderOf(b)) flushFolder(folderOf(a));
  return true;
}

void removeStaleWorkFolders(const fs::path& tmp, const std::optional<fs::path>& keep) {
  std::error_code ec;
  std::vector<fs::path> stale;
  for (fs::directory_iterator it(tmp, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const auto& path = it->path();
    if (!path.filename().string().starts_with(WORK_FOLDER_PREFIX)) continue;
    struct stat st {};
    // Only real folders of this user: never a link, never another user's folder.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
    if (keep && path == *keep) continue;
    if (lockedByAnInstall(path) || swapRunsIn(path)) continue;
    stale.push_back(path);
  }
  for (const auto& path : stale) fs::remove_all(path, ec);
}

LinuxBundleInstaller::~LinuxBundleInstaller() {
  for (const auto& [folder, fd] : workLocks_) ::close(fd);
}

std::optional<RunningBundle> LinuxBundleInstaller::runningBundle() const {
  std::error_code ec;
  const auto exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return bundleOfExecutable(exe);
}

bool LinuxBundleInstaller::canReplace(const fs::path& bundle) const {
  // The effective user is the one that writes; the swap renames the bundle within
  // its folder and deletes the old copy.
  return ::faccessat(AT_FDCWD, bundle.c_str(), W_OK, AT_EACCESS) == 0 &&
         ::faccessat(AT_FDCWD, folderOf(bundle).c_str(), W_OK, AT_EACCESS) == 0;
}

std::optional<fs::path> LinuxBundleInstaller::makeWorkFolder() {
  gchar* uuid = g_uuid_string_random();
  const auto folder = fs::path(g_get_tmp_dir()) / (std::string(WORK_FOLDER_PREFIX) + uuid);
  g_free(uuid);
  // A new folder only this user can enter; one already there is never reused.
  if (::mkdir(folder.c_str(), 0700) != 0) return std::nullopt;
  // Locked while this program lives, so that the start of another of this user's
  // sessions does not take it for a leftover; the swap script marks it itself.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      workLocks_[folder] = fd;
    } else {
      ::close(fd);
    }
  }
  return folder;
}

void LinuxBundleInstaller::discardWorkFolder(const fs::path& work) {
  std::error_code ec;
  fs::remove_all(work, ec);
  if (const auto lock = workLocks_.find(work); lock != workLocks_.end()) {
    ::close(lock->second);
    workLocks_.erase(lock);
  }
}

void LinuxBundleInstaller::removeStaleWorkFolders() {
  std::optional<fs::path> keep;
  if (const char* started = std::getenv(STARTED_VARIABLE); started && *started) keep = fs::path(started).parent_path();
  viri::removeStaleWorkFolders(g_get_tmp_dir(), keep);
}

std::optional<ReleaseStatement> LinuxBundleInstaller::readSignedStatement(const fs::path& file) {
  const auto read = readFileChecked(file, {.maxBytes = MAX_STATEMENT_BYTES, .noLinks = true});
  if (read.status != ReadStatus::ok) return std::nullopt;
  auto statement = readReleaseStatement(read.text, MAX_RELEASE_BYTES);
  if (!statement || !verifySignedText(statement->signedText, statement->signature, publicKey_)) {
    std::fprintf(stderr, "update: the release statement is malformed or its signature is not good\n");
    return std::nullopt;
  }
  return statement->statement;
}

std::optional<fs::path> LinuxBundleInstaller::prepareNow(const ReleaseToPrepare& release, const std::string& key) {
  // One descriptor from the check to the unpacking: the bytes unpacked are the
  // bytes checked.
  const Fd archive = openReadOnlyNoLinks(release.archive);
  struct stat st {};
  if (archive.get() < 0 || ::fstat(archive.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    std::fprintf(stderr, "update: the release archive cannot be opened\n");
    return std::nullopt;
  }
  if (release.statement) {
    const auto digest = digestOfFile(archive.get(), release.statement->length);
    if (!digest || digest->length != release.statement->length || digest->sha256 != release.statement->sha256) {
      std::fprintf(stderr, "update: the release archive is not the one its statement names\n");
      return std::nullopt;
    }
  } else {
    const auto sig = release.signature
                         ? readFileChecked(*release.signature, {.maxBytes = MAX_SIGNATURE_BYTES, .noLinks = true})
                         : FileRead{};
    if (sig.status != ReadStatus::ok || !verifyReleaseSignature(archive.get(), sig.text, key)) {
      std::fprintf(stderr, "update: the release's signature is missing or not good\n");
      return std::nullopt;
    }
  }
  if (::lseek(archive.get(), 0, SEEK_SET) != 0) return std::nullopt;
  if (const auto unpacked = unpackReleaseArchive(archive.get(), release.unpackTo); !unpacked.ok) {
    std::fprintf(stderr, "update: the release could not be unpacked: %s\n", unpacked.error.c_str());
    return std::nullopt;
  }
  const auto bundle = findTopLevelBundle(release.unpackTo);
  if (!bundle) {
    std::fprintf(stderr, "update: the release holds no bundle\n");
    return std::nullopt;
  }
  const auto manifest = readBundleManifest(*bundle);
  if (!manifest || !isExpectedRelease(manifest->identifier, manifest->version, release.expected)) {
    std::fprintf(stderr, "update: the release's bundle is not this program at the version offered, newer than this\n");
    return std::nullopt;
  }
  // The swap runs this file; a link could run anything.
  struct stat program {};
  if (::lstat((*bundle / "bin" / "virirodad").c_str(), &program) != 0 || !S_ISREG(program.st_mode)) {
    std::fprintf(stderr, "update: the release's bundle has no program\n");
    return std::nullopt;
  }
  return bundle;
}

void LinuxBundleInstaller::prepare(const ReleaseToPrepare& release,
                                   std::function<void(std::optional<fs::path> bundle)> done) {
  std::thread([release, key = publicKey_, done = std::move(done)]() mutable {
    auto result = prepareNow(release, key);
    postToMainLoop([done = std::move(done), result] { done(result); });
  }).detach();
}

fs::path LinuxBundleInstaller::swapFailureNote() const {
  return fs::path(g_get_user_cache_dir()) / "QENVirirodad" / "update-failed";
}

bool LinuxBundleInstaller::takeSwapFailure() {
  const auto note = swapFailureNote();
  struct stat st {};
  if (::lstat(note.c_str(), &st) != 0) return false;
  ::unlink(note.c_str());
  return S_ISREG(st.st_mode);
}

void LinuxBundleInstaller::confirmStarted() {
  const char* started = std::getenv(STARTED_VARIABLE);
  if (!started || !*started) return;
  // A new, empty file; never through a link.
  const int fd = ::open(started, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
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
