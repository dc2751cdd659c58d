#include "platform/app_delegate.h"

#include <cmath>

#include "app/menu_commands.h"
#include "app/panel_geometry.h"
#include "platform/desktop_signals.h"
#include "platform/glib_scheduler.h"
#include "platform/gtk_context_menu.h"
#include "platform/portal_global_shortcuts.h"
#include "platform/x11_key_grab.h"
#include "core/file_util.h"
#include "core/json_util.h"

namespace viri {

namespace {

struct MonitorFrames {
  GdkRectangle geometry;  // The whole primary monitor, in GDK coordinates.
  GdkRectangle workarea;  // Without panels and docks.
};

std::optional<MonitorFrames> primaryMonitor() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return std::nullopt;
  MonitorFrames f{};
  gdk_monitor_get_geometry(monitor, &f.geometry);
  gdk_monitor_get_workarea(monitor, &f.workarea);
  return f;
}

// Screen coordinates have their origin at the bottom left of the primary monitor
// with y up; GDK's have theirs at the top left with y down.
ScreenRect toScreen(const GdkRectangle& r, const GdkRectangle& primary) {
  return {static_cast<double>(r.x - primary.x), static_cast<double>((primary.y + primary.height) - (r.y + r.height)),
          static_cast<double>(r.width), static_cast<double>(r.height)};
}

GdkRectangle primaryGeometry() {
  const auto monitor = primaryMonitor();
  return monitor ? monitor->geometry : GdkRectangle{0, 0, 1440, 900};
}

// A point of the GDK root window in screen coordinates.
ScreenPoint rootToScreen(double x, double y) {
  const GdkRectangle p = primaryGeometry();
  return {x - p.x, (p.y + p.height) - y};
}
}  // namespace

VirirodadAppDelegate::VirirodadAppDelegate(GtkApplication* application, std::shared_ptr<RealVirirodadStore> store)
    : application_(application), store_(std::move(store)) {}

VirirodadAppDelegate::~VirirodadAppDelegate() {
  if (gestures_) {
    gdk_event_handler_set(+[](GdkEvent* event, gpointer) { gtk_main_do_event(event); }, nullptr, nullptr);
  }
  connections_.clear();
  subscriptions_.clear();
  shortcut_.reset();  // Gives the combination back.
  gestures_.reset();
  statusItem_.reset();
  settings_.reset();
  mascotView_.reset();
  if (menu_) gtk_widget_destroy(menu_);
  if (panel_) gtk_widget_destroy(panel_);
}

std::optional<ScreenRect> VirirodadAppDelegate::mainScreenVisibleFrame() const {
  const auto monitor = primaryMonitor();
  if (!monitor) return std::nullopt;
  return toScreen(monitor->workarea, monitor->geometry);
}

void VirirodadAppDelegate::createPanel(ScreenPoint origin) {
  panel_ = gtk_application_window_new(application_);
  GtkWindow* window = GTK_WINDOW(panel_);
  gtk_window_set_title(window, "Vantrel · QEN Desktop Mascot");
  gtk_window_set_focus_on_map(window, FALSE);
  gtk_window_set_decorated(window, FALSE);
  gtk_window_set_skip_taskbar_hint(window, TRUE);
  gtk_window_set_skip_pager_hint(window, TRUE);
  gtk_window_set_keep_above(window, TRUE);
  gtk_window_stick(window);
  gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_UTILITY);
  gtk_widget_set_app_paintable(panel_, TRUE);
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(panel_))) {
    gtk_widget_set_visual(panel_, rgba);
  }
  // The panel keeps its size whatever its content asks for.
  GdkGeometry size{};
  size.min_width = size.max_width = static_cast<int>(PANEL_WIDTH);
  size.min_height = size.max_height = static_cast<int>(PANEL_HEIGHT);
  gtk_window_set_geometry_hints(window, nullptr, &size, static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
  gtk_window_set_default_size(window, static_cast<int>(PANEL_WIDTH), static_cast<int>(PANEL_HEIGHT));

  movePanel(origin);

  // Monitors added, removed or resized: the panel is put back inside the main screen's
  // visible frame by the launch rule, once the changes of one rearrangement are in.
  auto onMonitors = +[](GdkScreen*, gpointer data) {
    auto* self = static_cast<VirirodadAppDelegate*>(data);
    if (self->keepOnScreenQueued_) return;
    self->keepOnScreenQueued_ = true;
    std::weak_ptr<VirirodadAppDelegate> weak = self->weak_from_this();
    postToMainLoop([weak] {
      if (auto me = weak.lock()) {
        me->keepOnScreenQueued_ = false;
        me->keepPanelOnScreen();
      }
    });
  };
  GdkScreen* screen = gtk_widget_get_screen(panel_);
  connections_.emplace_back(screen, g_signal_connect(screen, "monitors-changed", G_CALLBACK(onMonitors), this));
  connections_.emplace_back(screen, g_signal_connect(screen, "size-changed", G_CALLBACK(onMonitors), this));
}

void VirirodadAppDelegate::keepPanelOnScreen() {
  if (!panel_ || (gestures_ && gestures_->isDraggingPanel())) return;
  const ScreenPoint now = panelOrigin();
  const ScreenPoint kept = panelOriginKeptOnScreen(now, mainScreenVisibleFrame());
  if (std::lround(kept.x) != std::lround(now.x) || std::lround(kept.y) != std::lround(now.y)) movePanel(kept);
}

void VirirodadAppDelegate::showMascotView() {
  mascotView_ = std::make_unique<GtkMascotView>(GTK_WINDOW(panel_), store_);
  gtk_widget_show(panel_);
  gtk_window_present(GTK_WINDOW(panel_));
}

// The first frame is painted in the frame clock's paint phase; what waits for it runs
// from the main loop once that frame is done, or after a second should the panel
// never paint (a display that shows nothing, say).
namespace {
struct PanelShownWait {
  std::function<void()> then;
  GdkFrameClock* clock = nullptr;
  gulong painted = 0;
  guint timeout = 0;
  bool queued = false;
};

gboolean runPanelShownWait(gpointer data) {
  auto* wait = static_cast<PanelShownWait*>(data);
  auto then = std::move(wait->then);
  if (wait->clock) g_object_unref(wait->clock);
  delete wait;
  then();
  return G_SOURCE_REMOVE;
}

void queuePanelShownWait(PanelShownWait* wait) {
  if (wait->queued) return;
  wait->queued = true;
  if (wait->painted) g_signal_handler_disconnect(wait->clock, wait->painted);
  if (wait->timeout) g_source_remove(wait->timeout);
  wait->painted = 0;
  wait->timeout = 0;
  g_idle_add(runPanelShownWait, wait);
}
}  // namespace

void VirirodadAppDelegate::afterPanelShown(std::function<void()> then) {
  auto* wait = new PanelShownWait{std::move(then)};
  GdkWindow* window = panel_ ? gtk_widget_get_window(panel_) : nullptr;
  GdkFrameClock* clock = window ? gdk_window_get_frame_clock(window) : nullptr;
  if (!clock) {
    queuePanelShownWait(wait);
    return;
  }
  wait->clock = GDK_FRAME_CLOCK(g_object_ref(clock));
  wait->timeout = g_timeout_add(
      1000,
      +[](gpointer data) -> gboolean {
        auto* w = static_cast<PanelShownWait*>(data);
        w->timeout = 0;  // Removed by returning.
        queuePanelShownWait(w);
        return G_SOURCE_REMOVE;
      },
      wait);
  wait->painted = g_signal_connect(
      clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer data) {
        queuePanelShownWait(static_cast<PanelShownWait*>(data));
      }),
      wait);
}

// The gestures see the panel's pointer events before GTK hands them to any widget:
// every event of the process passes through here, and one the gestures swallow
// never reaches GTK.
void VirirodadAppDelegate::installPointerMonitor() {
  gestures_ = std::make_unique<PanelGestures>(store_->scheduler(), weak_from_this());
  gtk_widget_add_events(panel_, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_BUTTON_MOTION_MASK);
  gdk_event_handler_set(
      +[](GdkEvent* event, gpointer data) {
        auto* self = static_cast<VirirodadAppDelegate*>(data);
        if (!self->panel_ || !onPanelEvent(self->panel_, event, self)) gtk_main_do_event(event);
      },
      this, nullptr);
}

// The portal is asked first: where the desktop has one, the desktop owns its keys.
// The shortcut follows the configuration, and lets its keys through while the
// settings window reads a new combination.
void VirirodadAppDelegate::installGlobalShortcut() {
  shortcut_ = std::make_shared<GlobalShortcut>(GlobalShortcut::Parts{
      store_->scheduler(), std::make_shared<PortalGlobalShortcuts>(),
      std::make_shared<X11KeyGrab>(gtk_widget_get_display(panel_)), weak_from_this(), store_->globalShortcutStatus});
  // Announced before it takes effect: the new value is the argument.
  subscriptions_.push_back(store_->config.observe([this](const LocalVirirodadConfig& c) {
    if (shortcut_) shortcut_->set(configuredShortcut(c.globalShortcut));
  }));
  subscriptions_.push_back(store_->isCapturingShortcut.observe([this](bool capturing) {
    if (shortcut_) shortcut_->setSuspended(capturing);
  }));
  shortcut_->start(configuredShortcut(store_->config->globalShortcut));
  // The delegate lives to the end of the process; the combination is given back when
  // the application shuts down (a killed process loses its grab with its connection).
  connections_.emplace_back(application_,
                            g_signal_connect(application_, "shutdown", G_CALLBACK(+[](GApplication*, gpointer self) {
                                               static_cast<VirirodadAppDelegate*>(self)->shortcut_.reset();
                                             }),
                                             this));
}

gboolean VirirodadAppDelegate::onPanelEvent(GtkWidget* widget, GdkEvent* event, gpointer data) {
  auto* self = static_cast<VirirodadAppDelegate*>(data);
  if (!self->gestures_ || !event->any.window) return FALSE;
  GdkWindow* panelWindow = gtk_widget_get_window(widget);
  if (!panelWindow || gdk_window_get_toplevel(event->any.window) != panelWindow) return FALSE;
  PointerEvent pointer;
  double rootX = 0;
  double rootY = 0;
  double y = 0;
  GdkModifierType state{};
  switch (event->type) {
    case GDK_BUTTON_PRESS:
      if (event->button.button == GDK_BUTTON_PRIMARY) {
        pointer.kind = PointerKind::leftDown;
      } else if (event->button.button == GDK_BUTTON_SECONDARY) {
        pointer.kind = PointerKind::rightDown;
      } else {
        return FALSE;
      }
      break;
    case GDK_BUTTON_RELEASE:
      if (event->button.button != GDK_BUTTON_PRIMARY) return FALSE;
      pointer.kind = PointerKind::leftUp;
      break;
    case GDK_MOTION_NOTIFY:
      if ((event->motion.state & GDK_BUTTON1_MASK) == 0) return FALSE;
      pointer.kind = PointerKind::leftDragged;
      break;
    default:
      return FALSE;
  }
  gdk_event_get_root_coords(event, &rootX, &rootY);
  gdk_event_get_state(event, &state);
  // The pointer's height in the panel, from where the panel is on screen.
  int panelX = 0;
  int panelY = 0;
  gtk_window_get_position(GTK_WINDOW(widget), &panelX, &panelY);
  y = rootY - panelY;
  pointer.screen = rootToScreen(rootX, rootY);
  pointer.heightAboveBottom = PANEL_HEIGHT - y;
  pointer.control = (state & GDK_CONTROL_MASK) != 0;
  self->menuEvent_ = event;
  const EventFate fate = self->gestures_->handle(pointer);
  self->menuEvent_ = nullptr;
  return fate == EventFate::swallow ? TRUE : FALSE;
}

ScreenPoint VirirodadAppDelegate::panelOrigin() const {
  int x = 0;
  int y = 0;
  gtk_window_get_position(GTK_WINDOW(panel_), &x, &y);
  return rootToScreen(x, y + PANEL_HEIGHT);
}

void VirirodadAppDelegate::movePanel(ScreenPoint origin) {
  const GdkRectangle primary = primaryGeometry();
  const int gdkX = primary.x + static_cast<int>(std::lround(origin.x));
  const int gdkY = primary.y + primary.height - static_cast<int>(std::lround(origin.y + PANEL_HEIGHT));
  gtk_window_move(GTK_WINDOW(panel_), gdkX, gdkY);
}

bool VirirodadAppDelegate::showCommandCapsule() const {
  return store_->showCommandCapsule.get();
}

bool VirirodadAppDelegate::openContextMenu() {
  if (!panel_) return false;
  if (menu_) gtk_widget_destroy(menu_);
  L10n& l10n = *store_->environment().l10n;
  menu_ = buildGtkMenu(buildContextMenu(menuStateOf(*store_), l10n), deferredMenuCommand());
  nameGtkMenu(menu_, l10n.t("a11y.menu", {{"agent", store_->mascotName()}}));
  gtk_menu_attach_to_widget(GTK_MENU(menu_), panel_, nullptr);
  gtk_menu_popup_at_pointer(GTK_MENU(menu_), menuEvent_);
  return true;
}

MenuCallback VirirodadAppDelegate::deferredMenuCommand() {
  std::weak_ptr<VirirodadAppDelegate> weak = weak_from_this();
  return [weak](MenuCommand command, const std::optional<std::string>& value) {
    postToMainLoop([weak, command, value] {
      if (auto self = weak.lock()) self->runMenuCommand(command, value);
    });
  };
}

void VirirodadAppDelegate::runMenuCommand(MenuCommand command, const std::optional<std::string>& value) {
  if (applyMenuCommand(*store_, command, value)) {
    // A new language re-titles the status item (its name may be localized).
    if (command == MenuCommand::selectLanguage && statusItem_) statusItem_->updateTitle();
    return;
  }
  switch (command) {
    case MenuCommand::openSettings:
      openSettingsWindow();
      break;
    case MenuCommand::renameMascot:
      renameMascot();
      break;
    case MenuCommand::quit:
      g_application_quit(G_APPLICATION(application_));
      break;
    default:
      break;
  }
}

void VirirodadAppDelegate::renameMascot() {
  L10n& l10n = *store_->environment().l10n;
  const auto& c = store_->config.get();
  const std::string label = c.selectedAssistantId == "ravo" ? c.selectedDotMascot : store_->currentAssistant().name;
  std::string current;
  if (c.mascotNames) {
    if (auto it = c.mascotNames->find(store_->mascotKey()); it != c.mascotNames->end()) current = it->second;
  }
  auto name = runRenameDialog(GTK_WINDOW(panel_), l10n.t("rename.title"), l10n.t("rename.prompt", {{"mascot", label}}),
                              current, store_->defaultMascotName(), l10n.t("rename.save"), l10n.t("rename.reset"),
                              l10n.t("common.cancel"));
  if (!name) return;
  store_->setMascotName(*name);
  if (statusItem_) statusItem_->updateTitle();
}

void VirirodadAppDelegate::onMascotTap() {
  store_->onMascotTap();
}

// The panel never takes the keyboard when it appears, so as not to take it from the
// program in front; the shortcut is the user asking for it, with the key event's
// time, which the window manager's focus rules compare with the user's last action.
void VirirodadAppDelegate::openCommandCapsule(std::uint32_t eventTime) {
  if (!panel_ || !mascotView_) return;
  if (!store_->showCommandCapsule.get()) store_->onMascotTap();
  gtk_window_present_with_time(GTK_WINDOW(panel_), eventTime != 0 ? eventTime : GDK_CURRENT_TIME);
  mascotView_->focusCapsuleEntry();
}

void VirirodadAppDelegate::startPushToTalk() {
  store_->startPushToTalk();
}

void VirirodadAppDelegate::stopPushToTalk() {
  store_->stopPushToTalk();
}

void VirirodadAppDelegate::savePanelPosition(ScreenPoint origin) {
  store_->config.mutate([&](LocalVirirodadConfig& c) { c.posX = origin.x; });
  store_->config.mutate([&](LocalVirirodadConfig& c) { c.posY = origin.y; });
  store_->saveConfigToDisk();
}

void VirirodadAppDelegate::activate() {
  presentPanel();
}

void VirirodadAppDelegate::presentPanel() {
  if (panel_) gtk_window_present(GTK_WINDOW(panel_));
}

// Hooks that the settings window, pointer gestures, power saving, snapshots and the
// status item fill in.
// Made on first use and kept: every later opening shows the same window.
void VirirodadAppDelegate::openSettingsWindow() {
  if (!settings_) settings_ = std::make_unique<GtkSettingsWindow>(store_);
  settings_->present();
}
void VirirodadAppDelegate::checkSnapshotRequest() {
  if (!snapshots_) snapshots_ = std::make_unique<SnapshotRequests>(store_, weak_from_this(), store_->environment().devDir);
  snapshots_->check();
}

bool VirirodadAppDelegate::openSettingsForSnapshot() {
  openSettingsWindow();
  return true;
}

void VirirodadAppDelegate::closeSettingsAfterSnapshot() {
  if (settings_) settings_->close();
}

// A picture of the panel at three times its size, without the Dot picture views,
// and where those views are.
bool VirirodadAppDelegate::writeSnapshot(Target target, const std::filesystem::path& base) {
  GtkWidget* root = target == Target::panel ? panel_ : settings_ ? settings_->content() : nullptr;
  if (!root || (target == Target::panel && !mascotView_)) return false;
  const int width = gtk_widget_get_allocated_width(root);
  const int height = gtk_widget_get_allocated_height(root);
  if (width <= 0 || height <= 0) return false;
  constexpr int SCALE = 3;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width * SCALE, height * SCALE);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, SCALE, SCALE);
  if (target == Target::panel) {
    mascotView_->drawForSnapshot(cr);
  } else {
    gtk_widget_draw(root, cr);
  }
  cairo_destroy(cr);

  Json mascots = Json::array();
  const auto layerViews = target == Target::panel ? mascotView_->mascotLayerViews() : std::vector<GtkWidget*>{};
  for (GtkWidget* view : layerViews) {
    int x = 0;
    int y = 0;
    if (!gtk_widget_translate_coordinates(view, root, 0, 0, &x, &y)) continue;
    mascots.push_back({{"x", x},
                       {"y", y},
                       {"w", gtk_widget_get_allocated_width(view)},
                       {"h", gtk_widget_get_allocated_height(view)},
                       {"image", 146 * store_->config->mascotScale}});
  }
  if (auto text = writePrettyJson(Json{{"mascots", mascots}})) {
    atomicWriteFile(base.string() + ".json", *text, FileAccess::shared);
  }
  std::string png;
  cairo_surface_write_to_png_stream(
      surface,
      +[](void* closure, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
      },
      &png);
  cairo_surface_destroy(surface);
  if (!png.empty()) atomicWriteFile(base.string() + ".png", png, FileAccess::shared);
  return true;
}
void VirirodadAppDelegate::setupMascotPowerSaving() {
  desktopSignals_ = LinuxDesktopSignals::create(panel_);
  awakeWatch_ = std::make_shared<MascotAwakeWatch>(
      MascotAwakeWatch::Parts{store_->scheduler(), store_->mascotAwake, store_->activityState, desktopSignals_});
  awakeWatch_->start();
}
void VirirodadAppDelegate::createStatusItem() {
  statusItem_ = std::make_unique<StatusItem>(store_, deferredMenuCommand());
}

}  // namespace viri
