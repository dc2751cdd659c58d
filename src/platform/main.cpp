// Process entry and composition root: builds the constant tables, wires the real
// adapters into the store, and runs the GTK application. A second start of the
// program activates the running one and exits without creating anything.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtk/gtk.h>

#include <filesystem>
#include <string_view>

#include "app/real_store.h"
#include "build_config.h"
#include "config/app_language.h"
#include "config/l10n.h"
#include "core/file_util.h"
#include "mascot/official_dot.h"
#include "platform/app_delegate.h"
#include "platform/bundle_installer.h"
#include "platform/glib_scheduler.h"
#include "platform/gtk_alerts.h"
#include "platform/offline_speech_recognition.h"
#include "platform/pixbuf_image.h"
#include "platform/proc_net_listener.h"
#include "platform/soup_http_client.h"
#include "platform/speechd_synthesizer.h"
#include "platform/webkit_web_engine.h"
#include "websession/agent_scripts.h"
#include "websession/assistant_catalog.h"

namespace viri {
namespace {

struct App {
  std::shared_ptr<RealVirirodadStore> store;
  std::shared_ptr<VirirodadAppDelegate> delegate;
  std::unique_ptr<LaunchSequence> launch;
  bool launched = false;
  bool refused = false;
};

std::filesystem::path executableDir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe.parent_path();
}

std::vector<std::string> preferredLanguages() {
  std::vector<std::string> out;
  for (const gchar* const* n = g_get_language_names(); n && *n; ++n) out.emplace_back(*n);
  return out;
}

// Without a session bus GApplication lets every instance run; a lock file in the
// runtime folder keeps the rule then. The lock is held for the life of the process.
bool acquireInstanceLock() {
  const auto path = std::filesystem::path(g_get_user_runtime_dir()) / (std::string(build::APP_ID) + ".lock");
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return true;  // Nowhere to lock: run rather than refuse.
  return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

void buildConstantTables() {
  (void)APP_LANGUAGES();
  (void)AGENT_READ_ALOUD_JS();
  (void)AGENT_VOICE_STATUS_JS();
  (void)OFFICIAL_DOT_CHARACTERS();
  (void)OFFICIAL_DOT_PETS();
  (void)OFFICIAL_DOT_COLORS();
  (void)REAL_ASSISTANTS();
}

void onStartup(GApplication* application, gpointer data) {
  auto* app = static_cast<App*>(data);
  if (!acquireInstanceLock()) {
    app->refused = true;
    return;
  }
  g_application_hold(application);

  // The program's own folder under share/, so that an install under /usr keeps
  // clear of the system's shared folders (share/i18n is the C library's).
  const auto resources = executableDir() / ".." / "share" / "virirodad";
  std::vector<std::filesystem::path> tableDirs;
  if (std::filesystem::is_directory(resources)) tableDirs.push_back(resources / "i18n");
  if (*build::DEV_I18N_DIR) tableDirs.emplace_back(build::DEV_I18N_DIR);
  L10n::shared().configure({tableDirs, preferredLanguages});

  const std::filesystem::path appData = std::filesystem::path(g_get_user_data_dir()) / "QENVirirodad" / "web";
  const std::filesystem::path appCache = std::filesystem::path(g_get_user_cache_dir()) / "QENVirirodad" / "web";
  std::error_code ignored;
  std::filesystem::create_directories(appData, ignored);
  std::filesystem::create_directories(appCache, ignored);

  StoreEnvironment env;
  env.dataDir = appData.parent_path();
  env.scheduler = std::make_shared<GlibScheduler>();
  // The engine's time-outs run on the store's scheduler: one clock and one set of
  // timers for the whole program.
  env.webEngine = std::make_shared<WebKitWebEngine>(
      WebKitWebEngine::Options{.scheduler = env.scheduler, .dataDir = appData, .cacheDir = appCache});
  env.synthesizer = std::make_shared<SpeechDispatcherSynthesizer>();
  env.recognition = std::make_shared<OfflineSpeechRecognition>(OfflineSpeechRecognition::defaultModelRoots());
  env.alerts = std::make_shared<GtkAlerts>();
  env.http = std::make_shared<SoupHttpClient>();
  env.loopbackListener = readLoopbackListener;
  env.l10n = &L10n::shared();
  env.devDir = build::DEV_DIR;
  if (const char* configDir = g_get_user_config_dir(); configDir && *configDir) env.userConfigDir = configDir;
  env.hostName = g_get_host_name();
  env.readImage = pngImageSize;
  // Where releases come from and the key they are signed with, from the installed
  // resources; the version is the running bundle's, else this build's.
  if (const auto text = readFileLimited(resources / "deployment.json", 64 << 10)) {
    env.deployment = parseDeploymentSettings(*text);
  }
  env.installer = std::make_shared<LinuxBundleInstaller>(env.deployment.releasePublicKey);
  env.appVersion = build::APP_VERSION;
  if (const auto bundle = env.installer->runningBundle()) {
    env.appVersion = bundle->version.empty() ? "0" : bundle->version;
  }
  env.processId = static_cast<int>(::getpid());
  // Login starts the program the user installed: the bundle's own program when it
  // runs from one (which updates replace in place), else this executable as the
  // package installed it.
  if (env.userConfigDir) {
    env.autostartFile = *env.userConfigDir / "autostart" / (std::string(build::APP_ID) + ".desktop");
  }
  if (const auto bundle = env.installer->runningBundle()) {
    env.executable = (bundle->path / "bin" / "virirodad").string();
  } else {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    env.executable = ec ? std::string("/usr/bin/virirodad") : exe.string();
    // A package upgrade replaces the running file; the link then names it "(deleted)".
    constexpr std::string_view DELETED = " (deleted)";
    if (env.executable.ends_with(DELETED)) env.executable.resize(env.executable.size() - DELETED.size());
  }

  // Started by the launch sequence once the panel is on screen: the web engine's
  // first context alone takes longer than everything the panel needs.
  app->store = RealVirirodadStore::create(std::move(env), /*startNow=*/false);
  app->delegate = std::make_shared<VirirodadAppDelegate>(GTK_APPLICATION(application), app->store);
  app->launch = std::make_unique<LaunchSequence>(app->store, app->delegate);
}

void onActivate(GApplication* application, gpointer data) {
  auto* app = static_cast<App*>(data);
  if (app->refused) {
    g_application_quit(application);
    return;
  }
  if (!app->launched) {
    app->launched = true;
    app->launch->applicationDidFinishLaunching();
  } else {
    app->launch->activateAgain();
  }
}

}  // namespace
}  // namespace viri

int main(int argc, char** argv) {
  // WebKit opens a remote inspector on the logged-in view when one of these is set,
  // and inherits them from whoever started the program: anyone who can reach the
  // port could then read and drive the user's session. They go before anything
  // can start WebKit.
  g_unsetenv("WEBKIT_INSPECTOR_SERVER");
  g_unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
  // The update's swap script asks the new bundle's program for this one step.
  if (argc == 4 && std::string_view(argv[1]) == "--exchange-folders") {
    return viri::exchangeFolders(argv[2], argv[3]) ? 0 : 1;
  }
  // Positioned, always-on-top panels need X11; Wayland sessions run this through XWayland.
  gdk_set_allowed_backends("x11,wayland");
  viri::buildConstantTables();

  auto* application = gtk_application_new(viri::build::APP_ID, G_APPLICATION_DEFAULT_FLAGS);
  // Never released: the store and the delegate live until the process ends.
  auto* app = new viri::App();
  g_signal_connect(application, "startup", G_CALLBACK(viri::onStartup), app);
  g_signal_connect(application, "activate", G_CALLBACK(viri::onActivate), app);
  char* arguments[] = {const_cast<char*>("virirodad"), nullptr};
  const int status = g_application_run(G_APPLICATION(application), 1, arguments);
  g_object_unref(application);
  return status;
}
