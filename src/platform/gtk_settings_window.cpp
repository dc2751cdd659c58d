/*
 * Builds the settings window once and keeps it, rebuilding its store-driven parts in place. The
 * constructor lays out a scrolled page of fixed rows and empty slot boxes, connects each control
 * to a store operation and subscribes to the store's values; any change schedules one refresh().
 * refresh() rebuilds every slot through the fill methods only when pageState() differs from what
 * is shown, then sets the fixed controls from the config. The updating_ flag, raised throughout
 * refresh(), keeps those programmatic sets from writing back. The single web view is borrowed into
 * the login drawer while it is open and handed back afterwards.
 */
#include "platform/gtk_settings_window.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/accelerator.h"
#include "config/app_language.h"
#include "mascot/dot_appearance.h"
#include "mascot/mascot_scene.h"
#include "mascot/official_dot.h"
#include "platform/glib_scheduler.h"
#include "platform/pixbuf_image.h"
#include "platform/webkit_view.h"
#include "websession/assistant_catalog.h"

namespace viri {

namespace {

// The page is 720 wide throughout and grows from 720 to 900 high while the login drawer is open;
// the drawer's web area is held at 280 high.
constexpr int PAGE_WIDTH = 720;
constexpr int PAGE_HEIGHT = 720;
constexpr int PAGE_HEIGHT_WITH_DRAWER = 900;
constexpr int DRAWER_HEIGHT = 280;

// The fixed look of the page, scoped by the window's name so other windows keep their theme; the
// colours that follow the chosen halo come from updateAccentCss().
const char* const SETTINGS_CSS = R"(
#viri-settings, #viri-settings scrolledwindow, #viri-settings viewport { background-color: rgb(13,18,26); }
#viri-settings label { color: #ffffff; }
#viri-settings .grey { color: rgba(235,235,245,0.6); }
#viri-settings .dim { color: rgba(255,255,255,0.85); }
#viri-settings .green { color: rgb(52,199,89); }
#viri-settings .orange { color: rgb(255,149,0); }
#viri-settings .yellow { color: rgb(255,204,0); }
#viri-settings .title { font-weight: 700; font-size: 16.5px; }
#viri-settings .s12 { font-size: 12px; }
#viri-settings .s11 { font-size: 11px; }
#viri-settings .s105 { font-size: 10.5px; }
#viri-settings .s10 { font-size: 10px; }
#viri-settings .s95 { font-size: 9.5px; }
#viri-settings .s8 { font-size: 8px; }
#viri-settings .bold { font-weight: 700; }
#viri-settings .semibold { font-weight: 600; }
#viri-settings .heavy { font-weight: 800; }
#viri-settings .mono { font-family: monospace; font-size: 9.5px; }
#viri-settings .card { background-color: rgba(255,255,255,0.025); border-radius: 11px; padding: 11px; }
#viri-settings .header-ok { background-color: rgba(52,199,89,0.08); border: 1.2px solid rgba(52,199,89,0.5);
                            border-radius: 11px; padding: 11px; }
#viri-settings .header-pending { background-color: rgba(255,149,0,0.08); border: 1.2px solid rgba(255,149,0,0.5);
                                 border-radius: 11px; padding: 11px; }
#viri-settings .update { background-color: rgba(52,199,89,0.1); border-radius: 11px; padding: 12px; }
#viri-settings .saved-badge { background-color: rgba(52,199,89,0.15); border-radius: 6px; padding: 4px 8px; }
#viri-settings .unsaved-badge { background-color: rgba(255,149,0,0.15); border-radius: 6px; padding: 4px 8px; }
#viri-settings .drawer { border: 1px solid rgba(255,255,255,0.15); border-radius: 10px; }
#viri-settings button.plain { background: none; border: none; box-shadow: none; padding: 0; }
#viri-settings button.tile { border-radius: 8px; padding: 7px 9px; background-image: none;
                             background-color: rgba(255,255,255,0.04); border: 1px solid rgba(255,255,255,0.1);
                             box-shadow: none; }
#viri-settings button.tile.pet { padding: 7px 8px; }
#viri-settings button.chip { border-radius: 6px; padding: 3.5px 7px; background-image: none; border: none;
                             background-color: rgba(255,255,255,0.05); box-shadow: none; }
#viri-settings button.assistant { border-radius: 10px; padding: 10px; background-image: none; box-shadow: none;
                                  background-color: rgba(255,255,255,0.03); border: 1px solid rgba(255,255,255,0.08); }
#viri-settings button.assistant.soon { opacity: 0.58; }
#viri-settings .badge { border-radius: 99px; padding: 2px 6px; }
#viri-settings .badge.soon { background-color: rgba(255,149,0,0.18); color: rgb(255,149,0); }
#viri-settings image.off { color: rgba(235,235,245,0.6); }
#viri-settings button.verify label { color: #000000; font-weight: 600; }
#viri-settings .linked button { background-image: none; background-color: rgba(255,255,255,0.06); }
)";

// Left-aligned label with the given style classes. With wrap set, it breaks between words, and
// inside a word when that word alone is too wide.
GtkWidget* label(const std::string& text, std::initializer_list<const char*> classes, bool wrap = false) {
  GtkWidget* l = gtk_label_new(text.c_str());
  gtk_label_set_xalign(GTK_LABEL(l), 0);
  if (wrap) {
    gtk_label_set_line_wrap(GTK_LABEL(l), TRUE);
    gtk_label_set_line_wrap_mode(GTK_LABEL(l), PANGO_WRAP_WORD_CHAR);
  }
  for (const char* c : classes) gtk_style_context_add_class(gtk_widget_get_style_context(l), c);
  return l;
}

void addClass(GtkWidget* w, const char* c) {
  gtk_style_context_add_class(gtk_widget_get_style_context(w), c);
}

// The "accent" class takes the halo colour from updateAccentCss(); "off" greys the icon.
GtkWidget* icon(const char* name, int size, bool on) {
  GtkWidget* i = gtk_image_new_from_icon_name(name, GTK_ICON_SIZE_BUTTON);
  gtk_image_set_pixel_size(GTK_IMAGE(i), size);
  addClass(i, on ? "accent" : "off");
  return i;
}

// Destroys every child of a slot, so each rebuild starts from an empty box.
void clear(GtkWidget* box) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(box));
  for (GList* c = children; c; c = c->next) gtk_widget_destroy(GTK_WIDGET(c->data));
  g_list_free(children);
}

GtkWidget* hbox(int spacing) { return gtk_box_new(GTK_ORIENTATION_HORIZONTAL, spacing); }
GtkWidget* vbox(int spacing) { return gtk_box_new(GTK_ORIENTATION_VERTICAL, spacing); }

std::string rgba(const RgbColor& c, double alpha) {
  auto ch = [](double v) { return std::to_string(static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255))); };
  return "rgba(" + ch(c.red) + "," + ch(c.green) + "," + ch(c.blue) + "," + std::to_string(alpha) + ")";
}

}  // namespace

// Every slot box is created empty here and filled by the refresh() at the end. The name field,
// switches, size scale and shortcut button sit outside the slots and are never rebuilt, so their
// pointers stay valid.
GtkSettingsWindow::GtkSettingsWindow(std::shared_ptr<RealVirirodadStore> store) : store_(std::move(store)) {
  L10n& l10n = *store_->environment().l10n;
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(window_, "viri-settings");
  gtk_window_set_title(GTK_WINDOW(window_), l10n.t("settings.windowTitle").c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), PAGE_WIDTH, PAGE_HEIGHT);
  gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
  // Asks for the dark variant of the theme. The settings object belongs to the screen, so other
  // windows on it are affected too.
  g_object_set(gtk_widget_get_settings(window_), "gtk-application-prefer-dark-theme", TRUE, nullptr);

  auto css = GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
  gtk_css_provider_load_from_data(css.get(), SETTINGS_CSS, -1, nullptr);
  GdkScreen* screen = gtk_widget_get_screen(window_);
  // The provider is added for the whole screen, which keeps its own reference, so css may go out
  // of scope here.
  gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(css.get()),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // One priority step above the fixed sheet, so the halo rules win wherever both set the same
  // property; its text is reloaded on each rebuild.
  accentCss_ = GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
  gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(accentCss_.get()),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);

  // Closing hides the window: it is made once and kept, and the web view goes home.
  g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     // TRUE stops the default handler from destroying the window, so window_ and
                     // every control pointer stay valid for the next present().
                     static_cast<GtkSettingsWindow*>(data)->close();
                     return TRUE;
                   }),
                   this);

  scroller_ = gtk_scrolled_window_new(nullptr, nullptr);
  // The page never scrolls sideways, so it must fit the width; this is why long texts below wrap
  // or ellipsize.
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller_), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  GtkWidget* page = vbox(12);
  for (auto setMargin : {gtk_widget_set_margin_start, gtk_widget_set_margin_end, gtk_widget_set_margin_top,
                         gtk_widget_set_margin_bottom}) {
    setMargin(page, 18);
  }
  gtk_container_add(GTK_CONTAINER(scroller_), page);
  gtk_container_add(GTK_CONTAINER(window_), scroller_);

  headerSlot_ = vbox(0);
  gtk_box_pack_start(GTK_BOX(page), headerSlot_, FALSE, FALSE, 0);

  // The login drawer: the one live web view, borrowed while it is open.
  drawer_ = vbox(6);
  drawerBox_ = vbox(0);
  addClass(drawerBox_, "drawer");
  gtk_widget_set_size_request(drawerBox_, -1, DRAWER_HEIGHT);
  gtk_box_pack_start(GTK_BOX(drawer_), drawerBox_, FALSE, FALSE, 0);
  drawerFooterSlot_ = vbox(0);
  gtk_box_pack_start(GTK_BOX(drawer_), drawerFooterSlot_, FALSE, FALSE, 0);
  // Kept out of the show_all calls; only setLoginDrawerOpen() makes the drawer visible.
  gtk_widget_set_no_show_all(drawer_, TRUE);
  gtk_box_pack_start(GTK_BOX(page), drawer_, FALSE, FALSE, 0);

  updateSlot_ = vbox(0);
  gtk_box_pack_start(GTK_BOX(page), updateSlot_, FALSE, FALSE, 0);
  step1Slot_ = vbox(0);
  gtk_box_pack_start(GTK_BOX(page), step1Slot_, FALSE, FALSE, 0);

  // Steps 2 and 3.
  GtkWidget* steps = vbox(10);
  addClass(steps, "card");
  assistantsSlot_ = vbox(0);
  gtk_box_pack_start(GTK_BOX(steps), assistantsSlot_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(steps), label(l10n.t("settings.step3"), {"bold", "s105", "grey"}), FALSE, FALSE, 0);
  languageSlot_ = vbox(0);
  gtk_box_pack_start(GTK_BOX(steps), languageSlot_, FALSE, FALSE, 0);
  GtkWidget* nameRow = hbox(8);
  gtk_box_pack_start(GTK_BOX(nameRow), label(l10n.t("settings.mascotName"), {"s12", "grey"}), FALSE, FALSE, 0);
  nameEntry_ = gtk_entry_new();
  gtk_widget_set_size_request(nameEntry_, 220, -1);
  gtk_box_pack_start(GTK_BOX(nameRow), nameEntry_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(nameRow), label(l10n.t("settings.mascotNameHint"), {"s105", "grey"}), FALSE, FALSE, 0);
  g_signal_connect(nameEntry_, "changed", G_CALLBACK(+[](GtkEditable* e, gpointer data) {
                     auto* self = static_cast<GtkSettingsWindow*>(data);
                     // Every keystroke stores the name. refresh() fills the field programmatically
                     // with updating_ raised, and that fill is not sent back.
                     if (!self->updating_) self->store_->setMascotName(gtk_entry_get_text(GTK_ENTRY(e)));
                   }),
                   this);
  gtk_box_pack_start(GTK_BOX(steps), nameRow, FALSE, FALSE, 0);
  voiceExtrasSlot_ = vbox(6);
  gtk_box_pack_start(GTK_BOX(steps), voiceExtrasSlot_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(page), steps, FALSE, FALSE, 0);

  // Read-aloud, halo and size.
  GtkWidget* bottom = hbox(10);
  gtk_box_pack_start(GTK_BOX(bottom), label(l10n.t("voice.enabled"), {"s12"}), FALSE, FALSE, 0);
  readAloud_ = gtk_switch_new();
  gtk_widget_set_valign(readAloud_, GTK_ALIGN_CENTER);
  g_signal_connect(readAloud_, "notify::active", G_CALLBACK(+[](GObject* sw, GParamSpec*, gpointer data) {
                     auto* self = static_cast<GtkSettingsWindow*>(data);
                     if (self->updating_) return;
                     const bool on = gtk_switch_get_active(GTK_SWITCH(sw)) != FALSE;
                     self->store_->config.mutate([on](LocalVirirodadConfig& c) { c.voiceReadbackEnabled = on; });
                     // The switch lives outside every slot, so it survives the rebuild its own
                     // config change causes and can write at once.
                     self->store_->saveConfigToDisk();
                   }),
                   this);
  gtk_box_pack_start(GTK_BOX(bottom), readAloud_, FALSE, FALSE, 0);
  haloSlot_ = hbox(6);
  gtk_box_pack_start(GTK_BOX(bottom), haloSlot_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(bottom), label(l10n.t("settings.size"), {"s12", "grey"}), FALSE, FALSE, 0);
  sizeScale_ = gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, 0.8, 1.25, 0.05);
  gtk_scale_set_draw_value(GTK_SCALE(sizeScale_), FALSE);
  gtk_widget_set_size_request(sizeScale_, 110, -1);
  g_signal_connect(sizeScale_, "value-changed", G_CALLBACK(+[](GtkRange* range, gpointer data) {
                     auto* self = static_cast<GtkSettingsWindow*>(data);
                     if (self->updating_) return;
                     // Steps of 0.05 between 0.8 and 1.25.
                     const double v = std::clamp(std::round(gtk_range_get_value(range) / 0.05) * 0.05, 0.8, 1.25);
                     // v comes from the rounding above: a raw 1.033 gives 1.033 / 0.05 = 20.66,
                     // rounded to 21, so 1.05; values past the ends are clamped to 0.8 or 1.25.
                     // Small drags within one step give the same v, and nothing is stored or saved
                     // for them.
                     if (std::abs(v - self->store_->config->mascotScale) < 1e-9) return;
                     self->store_->config.mutate([v](LocalVirirodadConfig& c) { c.mascotScale = v; });
                     self->store_->saveConfigToDisk();
                   }),
                   this);
  gtk_box_pack_start(GTK_BOX(bottom), sizeScale_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(page), bottom, FALSE, FALSE, 0);
  // On a row of its own: the row above fills the window's width in longer languages.
  GtkWidget* loginRow = hbox(10);
  gtk_box_pack_start(GTK_BOX(loginRow), label(l10n.t("settings.startAtLogin"), {"s12"}), FALSE, FALSE, 0);
  startAtLogin_ = gtk_switch_new();
  gtk_widget_set_name(startAtLogin_, "viri-start-at-login");
  gtk_widget_set_valign(startAtLogin_, GTK_ALIGN_CENTER);
  g_signal_connect(startAtLogin_, "notify::active", G_CALLBACK(+[](GObject* sw, GParamSpec*, gpointer data) {
                     auto* self = static_cast<GtkSettingsWindow*>(data);
                     if (self->updating_) return;
                     const bool on = gtk_switch_get_active(GTK_SWITCH(sw)) != FALSE;
                     // Handed to the scheduler rather than called inside the switch's
                     // notification. The switch is later set by refresh() from startsAtLogin, the
                     // value the store reports.
                     self->store_->scheduler().post([self, on] { self->store_->setStartAtLogin(on); });
                   }),
                   this);
  gtk_box_pack_start(GTK_BOX(loginRow), startAtLogin_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(page), loginRow, FALSE, FALSE, 0);
  // The global shortcut: the button shows it and, once clicked, reads the next
  // combination; the line below says when it cannot work.
  GtkWidget* shortcutRow = hbox(10);
  gtk_box_pack_start(GTK_BOX(shortcutRow), label(l10n.t("settings.shortcut"), {"s12"}), FALSE, FALSE, 0);
  // Starts with no text; showShortcut(), called from refresh(), labels it.
  shortcutButton_ = gtk_button_new_with_label("");
  gtk_widget_set_name(shortcutButton_, "viri-shortcut");
  gtk_widget_set_valign(shortcutButton_, GTK_ALIGN_CENTER);
  addClass(shortcutButton_, "chip");
  g_signal_connect(shortcutButton_, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
                     static_cast<GtkSettingsWindow*>(data)->startShortcutCapture();
                   }),
                   this);
  g_signal_connect(shortcutButton_, "key-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, gpointer data) {
                     // While a capture runs the handler returns TRUE, so the key never reaches the
                     // button and Space or Return does not click it again.
                     return static_cast<GtkSettingsWindow*>(data)->shortcutCaptureKey(event) ? TRUE : FALSE;
                   }),
                   this);
  g_signal_connect(shortcutButton_, "focus-out-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) {
                     // Moving focus away ends a capture without changing the shortcut; FALSE lets
                     // GTK's own focus handling run.
                     static_cast<GtkSettingsWindow*>(data)->endShortcutCapture();
                     return FALSE;
                   }),
                   this);
  gtk_box_pack_start(GTK_BOX(shortcutRow), shortcutButton_, FALSE, FALSE, 0);
  GtkWidget* shortcutHint = label(l10n.t("settings.shortcutHint"), {"s105", "grey"}, true);
  // Wraps in longer languages rather than widen the window.
  gtk_label_set_max_width_chars(GTK_LABEL(shortcutHint), 40);
  gtk_box_pack_start(GTK_BOX(shortcutRow), shortcutHint, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(page), shortcutRow, FALSE, FALSE, 0);
  shortcutStatus_ = label("", {"s105", "orange"}, true);
  gtk_label_set_max_width_chars(GTK_LABEL(shortcutStatus_), 80);
  gtk_widget_set_name(shortcutStatus_, "viri-shortcut-status");
  // Kept out of show_all; showShortcut() shows it only when there is a problem to report.
  gtk_widget_set_no_show_all(shortcutStatus_, TRUE);
  gtk_box_pack_start(GTK_BOX(page), shortcutStatus_, FALSE, FALSE, 0);

  footer_ = label("", {"mono", "grey"});
  gtk_label_set_selectable(GTK_LABEL(footer_), TRUE);
  gtk_box_pack_start(GTK_BOX(page), footer_, FALSE, FALSE, 0);

  // Each observer only schedules a refresh, so several store changes in one turn lead to a single
  // refresh().
  auto schedule = [this](const auto&) { scheduleRefresh(); };
  RealVirirodadStore& s = *store_;
  subscriptions_.push_back(s.config.observe(schedule));
  subscriptions_.push_back(s.lastSavedFlash.observe(schedule));
  subscriptions_.push_back(s.lastSaveFailed.observe(schedule));
  subscriptions_.push_back(s.localConfigPath.observe(schedule));
  subscriptions_.push_back(s.realConnectionVerified.observe(schedule));
  subscriptions_.push_back(s.connectionDiagnostic.observe(schedule));
  subscriptions_.push_back(s.currentURLString.observe(schedule));
  subscriptions_.push_back(s.liveDotMascotImage.observe(schedule));
  subscriptions_.push_back(s.startsAtLogin.observe(schedule));
  subscriptions_.push_back(s.globalShortcutStatus.observe(schedule));
  subscriptions_.push_back(s.isCapturingShortcut.observe(schedule));
  subscriptions_.push_back(s.isUpdatingDotMascot.observe(schedule));
  subscriptions_.push_back(s.availableUpdate.observe(schedule));
  subscriptions_.push_back(s.isUpdating.observe(schedule));
  subscriptions_.push_back(s.voiceNote.observe(schedule));
  // Shows everything except the drawer and the status line, then fills the slots before the window
  // is first presented.
  gtk_widget_show_all(scroller_);
  refresh();
}

GtkSettingsWindow::~GtkSettingsWindow() {
  // Observers go first, so nothing is scheduled against widgets being torn down. A capture still
  // open is released, so the store does not stay in capture mode.
  subscriptions_.clear();
  if (capturingShortcut_) store_->isCapturingShortcut.set(false);
  if (window_) gtk_widget_destroy(window_);
}

void GtkSettingsWindow::present() {
  // Each opening re-checks the session, so the header shows a current connection state.
  store_->probeRealSession();
  store_->readStartAtLogin();  // The user may have changed the entry by hand meanwhile.
  gtk_window_present(GTK_WINDOW(window_));
}

void GtkSettingsWindow::close() {
  // Any capture ends before the window hides. The web view goes back to its hidden host, but
  // drawerOpen_ is left as it is, so the next refresh() with the drawer open takes the view back.
  endShortcutCapture();
  gtk_widget_hide(window_);
  store_->reattachWebViewToHiddenHost();
}

void GtkSettingsWindow::setLoginDrawerOpen(bool open) {
  // A call with the current state does nothing, so the view is never moved twice.
  if (open == drawerOpen_) return;
  drawerOpen_ = open;
  gtk_widget_set_visible(drawer_, open);
  if (open) {
    gtk_widget_show_all(drawerBox_);
    attachWebView();
  } else {
    // Given back just after the drawer is gone, as the page redraws without it.
    handBack_ = store_->scheduler().after(0, [this] { store_->reattachWebViewToHiddenHost(); });
  }
  // The window grows to 900 high with the drawer and shrinks back to 720 without it.
  gtk_window_resize(GTK_WINDOW(window_), PAGE_WIDTH, open ? PAGE_HEIGHT_WITH_DRAWER : PAGE_HEIGHT);
  // The header's toggle label depends on drawerOpen_, which pageState() includes, so this rebuilds
  // the header.
  scheduleRefresh();
}

// Moves the one web view into the drawer; whatever held it lets it go.
void GtkSettingsWindow::attachWebView() {
  GtkWidget* web = webViewWidget(store_->webView());
  // Nothing to do without a view, or when the view already sits in the drawer.
  if (!web || gtk_widget_get_parent(web) == drawerBox_) return;
  // A hand-back still queued from closing the drawer would pull the view out again right after
  // this.
  handBack_.cancel();
  // Removing a widget from its container drops the container's reference, which may be the only
  // one. This extra reference keeps the view alive until the drawer box holds it.
  g_object_ref(web);
  if (GtkWidget* parent = gtk_widget_get_parent(web)) gtk_container_remove(GTK_CONTAINER(parent), web);
  // The page fills the drawer and follows its size; its hidden host window sizes
  // it again when it goes back.
  gtk_widget_set_size_request(web, -1, -1);
  gtk_box_pack_start(GTK_BOX(drawerBox_), web, TRUE, TRUE, 0);
  g_object_unref(web);
  gtk_widget_show(web);
}

void GtkSettingsWindow::scheduleRefresh() {
  // Only one refresh is pending at a time; requests made before it runs are folded into it.
  if (!refreshTask_.pending()) refreshTask_ = store_->scheduler().after(0, [this] { refresh(); });
}

// Button whose click runs fn. The function is stored on the button and deleted with it, so each
// rebuilt button frees its own action. The signal handler reads the function back by key rather
// than capturing it.
GtkWidget* GtkSettingsWindow::button(GtkWidget* content, std::function<void()> fn, const char* cssClass) {
  GtkWidget* b = gtk_button_new();
  if (content) gtk_container_add(GTK_CONTAINER(b), content);
  if (cssClass) addClass(b, cssClass);
  auto* call = new std::function<void()>(std::move(fn));
  g_object_set_data_full(G_OBJECT(b), "viri-action", call,
                         +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  g_signal_connect(b, "clicked", G_CALLBACK(+[](GtkButton* self, gpointer) {
                     auto* action = static_cast<std::function<void()>*>(g_object_get_data(G_OBJECT(self), "viri-action"));
                     // Run after the click: the page may be rebuilt by what the action changes.
                     postToMainLoop(*action);
                   }),
                   nullptr);
  return b;
}

void GtkSettingsWindow::updateAccentCss() {
  // Rewrites the accent sheet from the configured halo. Classes added by the fill methods pick it
  // up; for example, a selected tile gets the halo at 0.18 alpha with a full-colour border.
  const RgbColor a = color(accentFromConfig(store_->config->borderAccent));
  const std::string css =
      "#viri-settings image.accent { color: " + rgba(a, 1) + "; }\n"
      "#viri-settings button.tile.selected { background-color: " + rgba(a, 0.18) + "; border: 1.5px solid " +
      rgba(a, 1) + "; }\n"
      "#viri-settings button.chip.selected { background-color: " + rgba(a, 0.22) + "; }\n"
      "#viri-settings button.assistant.selected { background-color: " + rgba(a, 0.13) + "; border: 1.5px solid " +
      rgba(a, 1) + "; }\n"
      "#viri-settings .badge.active { background-color: " + rgba(a, 0.22) + "; }\n"
      "#viri-settings button.verify { background-image: none; background-color: " + rgba(a, 1) + "; }\n"
      "#viri-settings .linked button:checked { background-color: " + rgba(a, 0.35) + "; }\n";
  gtk_css_provider_load_from_data(accentCss_.get(), css.c_str(), -1, nullptr);
}

// What the rebuilt parts of the page show. The store announces every set, changed
// or not (the probe sets the connection state every few seconds): the page is
// rebuilt only when this differs, so that a click is never lost to a rebuild.
std::string GtkSettingsWindow::pageState() const {
  const RealVirirodadStore& s = *store_;
  // The whole encoded config is part of the state, so any config change rebuilds the slots; if
  // encoding fails, the config part contributes no text.
  std::string state = encodeConfig(s.config.get()).value_or("");
  const auto& image = s.liveDotMascotImage.get();
  const auto& update = s.availableUpdate.get();
  // The remaining parts cover everything else the slots show: the picture by a hash of its bytes
  // rather than the bytes, the drawer state, and the language code, so a language change
  // retranslates every slot.
  for (const std::string& part :
       {std::to_string(s.lastSavedFlash.get()), std::to_string(s.lastSaveFailed.get()),
        std::to_string(s.realConnectionVerified.get()),
        s.connectionDiagnostic.get(), s.currentURLString.get(), std::to_string(s.isUpdatingDotMascot.get()),
        std::to_string(s.isUpdating.get()), s.voiceNote.get().value_or("\x01"),
        image ? std::to_string(std::hash<std::string>{}(image->pngBytes)) : std::string("\x01"),
        update ? update->version + '\n' + update->notes : std::string("\x01"), std::to_string(drawerOpen_),
        s.environment().l10n->code()}) {
    // Each part is preceded by a zero byte, so neighbouring parts cannot run together into the
    // same text: "ab" then "c" stays distinct from "a" then "bc".
    state += '\0';
    state += part;
  }
  return state;
}

void GtkSettingsWindow::refresh() {
  // Raised for the whole method: the sets below fire the controls' handlers, and those handlers
  // must not write the values straight back to the store.
  updating_ = true;
  if (auto state = pageState(); state != shownState_) {
    shownState_ = std::move(state);
    updateAccentCss();
    // Every slot is emptied and refilled together, even when only one part changed.
    for (GtkWidget* slot : {headerSlot_, drawerFooterSlot_, updateSlot_, step1Slot_, assistantsSlot_, languageSlot_,
                            voiceExtrasSlot_, haloSlot_}) {
      clear(slot);
    }
    fillHeader(headerSlot_);
    fillDrawerFooter(drawerFooterSlot_);
    fillUpdate(updateSlot_);
    fillStep1(step1Slot_);
    fillAssistants(assistantsSlot_);
    fillLanguageAndVoice(languageSlot_);
    fillVoiceExtras(voiceExtrasSlot_);
    fillHalo(haloSlot_);
  }

  const auto& c = store_->config.get();
  // The name field is left alone while the user types in it.
  if (!gtk_widget_has_focus(nameEntry_)) {
    std::string name;
    if (c.mascotNames) {
      // The field shows the name stored under the current mascot's key; with none stored it stays
      // empty and the placeholder shows the default name.
      if (auto it = c.mascotNames->find(store_->mascotKey()); it != c.mascotNames->end()) name = it->second;
    }
    gtk_entry_set_text(GTK_ENTRY(nameEntry_), name.c_str());
  }
  gtk_entry_set_placeholder_text(GTK_ENTRY(nameEntry_), store_->defaultMascotName().c_str());
  gtk_switch_set_active(GTK_SWITCH(readAloud_), c.voiceReadbackEnabled ? TRUE : FALSE);
  gtk_switch_set_active(GTK_SWITCH(startAtLogin_), store_->startsAtLogin.get() ? TRUE : FALSE);
  // A switch has no text of its own: screen readers say the row's.
  const std::string startAtLogin = store_->environment().l10n->t("settings.startAtLogin");
  if (AtkObject* a = gtk_widget_get_accessible(startAtLogin_)) {
    const char* now = atk_object_get_name(a);
    // Set only when it differs, so screen readers are not told of a name change on every refresh.
    if (!now || startAtLogin != now) atk_object_set_name(a, startAtLogin.c_str());
  }
  showShortcut();
  // Compared with a tolerance, since the stored scale went through floating-point rounding in the
  // value handler.
  if (std::abs(gtk_range_get_value(GTK_RANGE(sizeScale_)) - c.mascotScale) > 1e-9) {
    gtk_range_set_value(GTK_RANGE(sizeScale_), c.mascotScale);
  }
  L10n& l10n = *store_->environment().l10n;
  gtk_label_set_text(GTK_LABEL(footer_), l10n.t("settings.savedAt", {{"path", store_->localConfigPath.get()}}).c_str());
  if (drawerOpen_) attachWebView();  // Taken away meanwhile: back into the drawer.
  updating_ = false;
}

// While the button reads a combination, the shortcut itself lets its keys through
// (the store tells its owner), so that the current one can be typed again too.
void GtkSettingsWindow::startShortcutCapture() {
  // A second click while a combination is being read does nothing.
  if (capturingShortcut_) return;
  capturingShortcut_ = true;
  store_->isCapturingShortcut.set(true);
  // The key-press handler sits on the button, so the button must hold the focus to see the
  // combination.
  gtk_widget_grab_focus(shortcutButton_);
  showShortcut();
}

void GtkSettingsWindow::endShortcutCapture() {
  if (!capturingShortcut_) return;
  capturingShortcut_ = false;
  store_->isCapturingShortcut.set(false);
  showShortcut();
}

// Escape leaves the shortcut as it was, BackSpace removes it; modifiers alone wait
// for the key, and a key without Control, Alt or Super (F-keys excepted) is not taken.
bool GtkSettingsWindow::shortcutCaptureKey(const GdkEventKey* event) {
  // Outside a capture the key is left to the button's normal handling.
  if (!capturingShortcut_) return false;
  // A bare Shift, Control or other modifier is swallowed, and the capture keeps waiting for a real
  // key.
  if (event->is_modifier) return true;
  // Only the default accelerator modifiers count, so lock keys such as Caps Lock or Num Lock do
  // not change the result.
  const auto state = static_cast<GdkModifierType>(event->state & gtk_accelerator_get_default_mod_mask());
  // The key itself, as it is without Shift ("1", not "exclam"), which is what is grabbed.
  guint keyval = event->keyval;
  gdk_keymap_translate_keyboard_state(gdk_keymap_get_for_display(gdk_window_get_display(event->window)),
                                      event->hardware_keycode, static_cast<GdkModifierType>(0), event->group, &keyval,
                                      nullptr, nullptr, nullptr);
  keyval = gdk_keyval_to_lower(keyval);
  std::optional<std::string> chosen;
  // Escape and BackSpace have their special meaning only when pressed alone; with a modifier they
  // go on as ordinary keys.
  if (state == 0 && keyval == GDK_KEY_Escape) {
    endShortcutCapture();
    return true;
  }
  if (state == 0 && keyval == GDK_KEY_BackSpace) {
    // Storing an empty shortcut removes it.
    chosen = "";
  } else if (const char* name = gdk_keyval_name(keyval)) {
    Accelerator a;
    a.key = name;
    if ((state & GDK_CONTROL_MASK) != 0) a.modifiers |= MODIFIER_CONTROL;
    if ((state & GDK_MOD1_MASK) != 0) a.modifiers |= MODIFIER_ALT;
    if ((state & GDK_SHIFT_MASK) != 0) a.modifiers |= MODIFIER_SHIFT;
    if ((state & (GDK_SUPER_MASK | GDK_MOD4_MASK)) != 0) a.modifiers |= MODIFIER_SUPER;
    // Control+Shift+1 on a US layout arrives as exclam. The lookup above turns it into "1" and the
    // state adds Control and Shift; if acceptableGlobalShortcut() agrees, formatAccelerator()
    // gives the text to store.
    if (acceptableGlobalShortcut(a)) chosen = formatAccelerator(a);
  }
  // A rejected combination, or a key without a name, is swallowed and the capture stays open for
  // another try.
  if (!chosen) return true;
  // Changed before the capture ends, so that the shortcut comes back as the new one.
  store_->config.mutate([&chosen](LocalVirirodadConfig& c) { c.globalShortcut = *chosen; });
  store_->saveConfigToDisk();
  endShortcutCapture();
  return true;
}

void GtkSettingsWindow::showShortcut() {
  L10n& l10n = *store_->environment().l10n;
  std::string text;
  if (capturingShortcut_) {
    text = l10n.t("settings.shortcutPrompt");
  } else if (const auto shortcut = configuredShortcut(store_->config->globalShortcut)) {
    // The stored text is turned back into a key and GDK modifiers so GTK can write its usual
    // label. If GDK does not know the key name, formatAccelerator() writes the label instead.
    GdkModifierType mods{};
    if ((shortcut->modifiers & MODIFIER_CONTROL) != 0) mods = static_cast<GdkModifierType>(mods | GDK_CONTROL_MASK);
    if ((shortcut->modifiers & MODIFIER_ALT) != 0) mods = static_cast<GdkModifierType>(mods | GDK_MOD1_MASK);
    if ((shortcut->modifiers & MODIFIER_SHIFT) != 0) mods = static_cast<GdkModifierType>(mods | GDK_SHIFT_MASK);
    if ((shortcut->modifiers & MODIFIER_SUPER) != 0) mods = static_cast<GdkModifierType>(mods | GDK_SUPER_MASK);
    const guint keyval = gdk_keyval_from_name(shortcut->key.c_str());
    gchar* shown = keyval != GDK_KEY_VoidSymbol ? gtk_accelerator_get_label(keyval, mods) : nullptr;
    text = shown ? shown : formatAccelerator(*shortcut);
    g_free(shown);
  } else {
    text = l10n.t("settings.shortcutNone");
  }
  gtk_button_set_label(GTK_BUTTON(shortcutButton_), text.c_str());

  const char* problem = nullptr;
  switch (store_->globalShortcutStatus.get()) {
    case ShortcutStatus::taken:
      problem = "settings.shortcutTaken";
      break;
    case ShortcutStatus::unavailable:
      problem = "settings.shortcutUnavailable";
      break;
    case ShortcutStatus::failed:
      problem = "settings.shortcutFailed";
      break;
    case ShortcutStatus::off:
    case ShortcutStatus::pending:
    case ShortcutStatus::active:
      break;
  }
  gtk_label_set_text(GTK_LABEL(shortcutStatus_), problem ? l10n.t(problem).c_str() : "");
  // The problem line stays hidden during a capture, while the button shows its prompt, and
  // whenever the status reports no problem.
  gtk_widget_set_visible(shortcutStatus_, problem != nullptr && !capturingShortcut_);
}

void GtkSettingsWindow::fillHeader(GtkWidget* slot) {
  RealVirirodadStore& s = *store_;
  L10n& l10n = *s.environment().l10n;
  const auto& c = s.config.get();
  const bool ok = s.realConnectionVerified.get();
  GtkWidget* card = vbox(10);
  // The border and tint follow whether the connection is verified: green when it is, orange when
  // it is not.
  addClass(card, ok ? "header-ok" : "header-pending");

  GtkWidget* top = hbox(10);
  GtkWidget* titles = vbox(2);
  gtk_box_pack_start(GTK_BOX(titles), label(l10n.t("settings.title"), {"title"}), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(titles), label(l10n.t("settings.subtitle", {{"agent", c.dotAgentName}}), {"s11", "grey"}),
                     FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(top), titles, TRUE, TRUE, 0);
  // A failed save shows in place of the saved badge; with neither flag set, no badge appears.
  if (s.lastSaveFailed.get()) {
    GtkWidget* unsaved = label(l10n.t("settings.notSaved"), {"bold", "s105", "orange", "unsaved-badge"});
    // Longer than "Saved" in every language: it wraps rather than widen the window.
    gtk_label_set_line_wrap(GTK_LABEL(unsaved), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(unsaved), 34);
    gtk_widget_set_valign(unsaved, GTK_ALIGN_CENTER);
    gtk_box_pack_start(GTK_BOX(top), unsaved, FALSE, FALSE, 0);
  } else if (s.lastSavedFlash.get()) {
    GtkWidget* saved = label(l10n.t("settings.saved"), {"bold", "s105", "green", "saved-badge"});
    gtk_widget_set_valign(saved, GTK_ALIGN_CENTER);
    gtk_box_pack_start(GTK_BOX(top), saved, FALSE, FALSE, 0);
  }
  GtkWidget* verify = button(gtk_label_new(l10n.t("settings.verify").c_str()), [this] { store_->probeRealSession(); },
                             "verify");
  gtk_widget_set_valign(verify, GTK_ALIGN_CENTER);
  gtk_box_pack_start(GTK_BOX(top), verify, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(card), top, FALSE, FALSE, 0);

  GtkWidget* row = hbox(10);
  GtkWidget* badge = nullptr;
  if (const auto& image = s.liveDotMascotImage.get()) {
    // The live mascot picture, scaled to 48 by 48, serves as the badge; a status icon takes its
    // place when the picture is absent or fails to decode.
    if (auto pixbuf = decodePng(image->pngBytes)) {
      GdkPixbuf* scaled = gdk_pixbuf_scale_simple(pixbuf.get(), 48, 48, GDK_INTERP_BILINEAR);
      badge = gtk_image_new_from_pixbuf(scaled);
      // The image holds its own reference to the scaled copy, so this one is dropped.
      g_object_unref(scaled);
    }
  }
  if (!badge) {
    badge = gtk_image_new_from_icon_name(ok ? "emblem-ok-symbolic" : "dialog-warning-symbolic", GTK_ICON_SIZE_DND);
    gtk_image_set_pixel_size(GTK_IMAGE(badge), 18);
    // Reserves a 42 by 42 area around the 18-pixel icon.
    gtk_widget_set_size_request(badge, 42, 42);
    addClass(badge, ok ? "green" : "orange");
  }
  gtk_box_pack_start(GTK_BOX(row), badge, FALSE, FALSE, 0);
  GtkWidget* texts = vbox(2);
  const std::string status =
      ok ? l10n.t("settings.connectedDot", {{"agent", c.dotAgentName}, {"mascot", c.selectedDotMascot}})
         : l10n.t("settings.pendingLogin", {{"service", s.currentAssistant().serviceName}});
  gtk_box_pack_start(GTK_BOX(texts), label(status, {"heavy", "s12", ok ? "green" : "orange"}), FALSE, FALSE, 0);
  GtkWidget* diagnostic = label(s.connectionDiagnostic.get(), {"s105", "dim"}, true);
  gtk_label_set_max_width_chars(GTK_LABEL(diagnostic), 60);
  gtk_box_pack_start(GTK_BOX(texts), diagnostic, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), texts, TRUE, TRUE, 0);
  // The click reads drawerOpen_ when it happens. The change it makes rebuilds this button with the
  // other label.
  GtkWidget* toggle = button(gtk_label_new(l10n.t(drawerOpen_ ? "settings.hideWeb" : "settings.showWeb").c_str()),
                             [this] { setLoginDrawerOpen(!drawerOpen_); });
  gtk_widget_set_valign(toggle, GTK_ALIGN_CENTER);
  gtk_box_pack_start(GTK_BOX(row), toggle, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(card), row, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(slot), card, FALSE, FALSE, 0);
  gtk_widget_show_all(slot);
}

void GtkSettingsWindow::fillDrawerFooter(GtkWidget* slot) {
  RealVirirodadStore& s = *store_;
  L10n& l10n = *s.environment().l10n;
  const std::string agent = s.config->dotAgentName;
  GtkWidget* live = label(l10n.t("settings.liveSession", {{"agent", agent}, {"url", s.currentURLString.get()}}),
                          {"semibold", "s105", "grey"});
  gtk_label_set_ellipsize(GTK_LABEL(live), PANGO_ELLIPSIZE_MIDDLE);
  gtk_label_set_max_width_chars(GTK_LABEL(live), 60);
  gtk_box_pack_start(GTK_BOX(slot), live, FALSE, FALSE, 0);
  GtkWidget* row = hbox(8);
  gtk_box_pack_start(GTK_BOX(row), button(label(l10n.t("settings.goToDot", {{"agent", agent}}), {"s105"}), [this] {
                       // Points the stored address back to the default one, saves it and reloads
                       // the session from it.
                       store_->config.mutate(
                           [](LocalVirirodadConfig& c) { c.customURLs["ravo"] = std::string(DEFAULT_DOT_AGENT_URL); });
                       store_->saveConfigToDisk();
                       store_->loadSelectedAssistantWebSession();
                     }),
                     FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), button(label(l10n.t("settings.reload"), {"s105"}),
                                          [this] { store_->loadSelectedAssistantWebSession(); }),
                     FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(slot), row, FALSE, FALSE, 0);
  gtk_widget_show_all(slot);
}

void GtkSettingsWindow::fillUpdate(GtkWidget* slot) {
  RealVirirodadStore& s = *store_;
  const auto& update = s.availableUpdate.get();
  // With no known update the slot stays empty.
  if (!update) return;
  L10n& l10n = *s.environment().l10n;
  GtkWidget* card = hbox(10);
  addClass(card, "update");
  GtkWidget* arrow = gtk_image_new_from_icon_name("folder-download-symbolic", GTK_ICON_SIZE_DND);
  gtk_image_set_pixel_size(GTK_IMAGE(arrow), 20);
  addClass(arrow, "green");
  gtk_box_pack_start(GTK_BOX(card), arrow, FALSE, FALSE, 0);
  GtkWidget* texts = vbox(2);
  gtk_box_pack_start(GTK_BOX(texts), label(l10n.t("update.banner", {{"version", update->version}}), {"bold"}), FALSE,
                     FALSE, 0);
  if (!update->notes.empty()) {
    GtkWidget* notes = label(update->notes, {"s105", "grey"}, true);
    // Notes are limited to two lines and cut off with an ellipsis.
    gtk_label_set_lines(GTK_LABEL(notes), 2);
    gtk_label_set_ellipsize(GTK_LABEL(notes), PANGO_ELLIPSIZE_END);
    gtk_box_pack_start(GTK_BOX(texts), notes, FALSE, FALSE, 0);
  }
  gtk_box_pack_start(GTK_BOX(card), texts, TRUE, TRUE, 0);
  GtkWidget* now = button(gtk_label_new(l10n.t("update.now").c_str()), [this] { store_->installUpdate(); }, "verify");
  // Greyed out while an update runs; isUpdating is part of pageState(), so the button is rebuilt
  // whenever it changes.
  gtk_widget_set_sensitive(now, s.isUpdating.get() ? FALSE : TRUE);
  gtk_widget_set_valign(now, GTK_ALIGN_CENTER);
  gtk_box_pack_start(GTK_BOX(card), now, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(slot), card, FALSE, FALSE, 0);
  gtk_widget_show_all(slot);
}

void GtkSettingsWindow::fillStep1(GtkWidget* slot) {
  RealVirirodadStore& s = *store_;
  L10n& l10n = *s.environment().l10n;
  const auto& c = s.config.get();
  GtkWidget* card = vbox(7);
  addClass(card, "card");
  GtkWidget* heading = hbox(8);
  gtk_box_pack_start(GTK_BOX(heading), label(l10n.t("settings.step1"), {"bold", "s105", "grey"}), FALSE, FALSE, 0);
  if (s.isUpdatingDotMascot.get()) {
    gtk_box_pack_start(GTK_BOX(heading), label(l10n.t("settings.syncing"), {"semibold", "s10", "yellow"}), FALSE, FALSE,
                       0);
  }
  gtk_box_pack_start(GTK_BOX(card), heading, FALSE, FALSE, 0);

  auto grid = [](int columns) {
    GtkWidget* g = gtk_grid_new();
    gtk_grid_set_column_spacing(GTK_GRID(g), 7);
    gtk_grid_set_row_spacing(GTK_GRID(g), 7);
    gtk_grid_set_column_homogeneous(GTK_GRID(g), TRUE);
    (void)columns;
    return g;
  };
  // Tile for one choice. It counts as selected when its key is the configured mascot, which picks
  // the on icon, the accent class and the selected border.
  auto tile = [&](const std::string& key, const std::string& text, const char* onIcon, const char* offIcon, int size,
                  bool pet) {
    const bool selected = c.selectedDotMascot == key;
    GtkWidget* row = hbox(6);
    gtk_box_pack_start(GTK_BOX(row), icon(selected ? onIcon : offIcon, size, selected), FALSE, FALSE, 0);
    GtkWidget* l = label(text, {"bold", pet ? "s11" : "s12"});
    if (pet) gtk_label_set_ellipsize(GTK_LABEL(l), PANGO_ELLIPSIZE_END);
    gtk_box_pack_start(GTK_BOX(row), l, TRUE, TRUE, 0);
    GtkWidget* b = button(row, [this, key] { store_->selectOfficialDotMascot(key); }, "tile");
    if (pet) addClass(b, "pet");
    if (selected) addClass(b, "selected");
    return b;
  };

  gtk_box_pack_start(GTK_BOX(card), label(l10n.t("settings.characters"), {"semibold", "s11", "dim"}), FALSE, FALSE, 0);
  GtkWidget* characters = grid(4);
  int i = 0;
  for (const auto& name : OFFICIAL_DOT_CHARACTERS()) {
    // Four characters per row: the sixth, i = 5, lands in column 1 of row 1.
    gtk_grid_attach(GTK_GRID(characters), tile(name, name, "emblem-ok-symbolic", "face-smile-symbolic", 12, false),
                    i % 4, i / 4, 1, 1);
    ++i;
  }
  gtk_box_pack_start(GTK_BOX(card), characters, FALSE, FALSE, 0);

  GtkWidget* petsTitle = label(l10n.t("settings.pets"), {"semibold", "s11", "dim"});
  gtk_widget_set_margin_top(petsTitle, 2);
  gtk_box_pack_start(GTK_BOX(card), petsTitle, FALSE, FALSE, 0);
  GtkWidget* pets = grid(5);
  i = 0;
  for (const auto& name : OFFICIAL_DOT_PETS()) {
    gtk_grid_attach(GTK_GRID(pets), tile(name, name, "emoji-nature-symbolic", "emoji-nature-symbolic", 11, true), i % 5,
                    i / 5, 1, 1);
    ++i;
  }
  // The orb takes the next free cell after the pets: after seven pets i is 7, so column 2 of row
  // 1.
  gtk_grid_attach(GTK_GRID(pets), tile("orb", l10n.t("settings.orb"), "view-app-grid-symbolic", "view-app-grid-symbolic",
                                       11, true),
                  i % 5, i / 5, 1, 1);
  gtk_box_pack_start(GTK_BOX(card), pets, FALSE, FALSE, 0);

  GtkWidget* colours = hbox(6);
  gtk_widget_set_margin_top(colours, 2);
  gtk_box_pack_start(GTK_BOX(colours), label(l10n.t("settings.dotColor"), {"semibold", "s11", "grey"}), FALSE, FALSE,
                     0);
  for (const auto& name : OFFICIAL_DOT_COLORS()) {
    const bool selected = c.selectedDotColor == name;
    // Colour names are translated under "color." plus the name; the selected one is bold and
    // carries the accent class.
    GtkWidget* b = button(label(l10n.t("color." + name), {"s10", selected ? "bold" : "semibold"}), [this, name] { store_->selectOfficialDotColor(name); }, "chip");
    if (selected) addClass(b, "selected");
    gtk_box_pack_start(GTK_BOX(colours), b, FALSE, FALSE, 0);
  }
  gtk_box_pack_start(GTK_BOX(card), colours, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(slot), card, FALSE, FALSE, 0);
  gtk_widget_show_all(slot);
}

void GtkSettingsWindow::fillAssistants(GtkWidget* slot) {
  RealVirirodadStore& s = *store_;
  L10n& l10n = *s.environment().l10n;
  const auto& c = s.config.get();
  gtk_box_pack_start(GTK_BOX(slot), label(l10n.t("settings.step2"), {"bold", "s105", "grey"}), FALSE, FALSE, 0);
  GtkWidget* grid = gtk_grid_new();
  gtk_grid_set_column_homogeneous(GTK_GRID(grid), TRUE);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 8);
  gtk_grid_set_row_spacing(GTK_GRID(grid), 9);
  gtk_widget_set_margin_top(grid, 6);
  gtk_widget_set_margin_bottom(grid, 6);
  int i = 0;
  // Assistant cards run two per row, in catalog order.
  for (const auto& a : REAL_ASSISTANTS()) {
    const bool selected = c.selectedAssistantId == a.id;
    GtkWidget* box = vbox(4);
    GtkWidget* top = hbox(6);
    gtk_box_pack_start(GTK_BOX(top), icon("avatar-default-symbolic", 14, selected), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(top), label(a.name + " · " + a.serviceName, {"bold", "s12", selected ? "bold" : "grey"}),
                       TRUE, TRUE, 0);
    if (a.comingSoon) {
      gtk_box_pack_start(GTK_BOX(top), label(l10n.t("common.comingSoon"), {"heavy", "s8", "badge", "soon"}), FALSE,
                         FALSE, 0);
    } else if (selected) {
      gtk_box_pack_start(GTK_BOX(top), label(l10n.t("common.active"), {"heavy", "s8", "badge", "active"}), FALSE, FALSE,
                         0);
    }
    gtk_box_pack_start(GTK_BOX(box), top, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), label(l10n.t("assistant." + a.id + ".desc"), {"s10", "grey"}, true), FALSE, FALSE,
                       0);
    // A verified account shows with a check mark, but never on an assistant marked coming soon.
    if (auto it = c.verifiedAccounts.find(a.id); it != c.verifiedAccounts.end() && !a.comingSoon) {
      gtk_box_pack_start(GTK_BOX(box), label("\u2713 " + it->second, {"semibold", "s95", "green"}), FALSE, FALSE, 0);
    }
    // Coming-soon cards get the same click action as the others; they differ only by the dimmed
    // class.
    GtkWidget* card = button(box, [this, id = a.id] { store_->confirmAndSelectAssistant(id); }, "assistant");
    if (selected) addClass(card, "selected");
    if (a.comingSoon) addClass(card, "soon");
    gtk_grid_attach(GTK_GRID(grid), card, i % 2, i / 2, 1, 1);
    ++i;
  }
  gtk_box_pack_start(GTK_BOX(slot), grid, FALSE, FALSE, 0);
  gtk_widget_show_all(slot);
}

void GtkSettingsWindow::fillLanguageAndVoice(GtkWidget* slot) {
  RealVirirodadStore& s = *store_;
  L10n& l10n = *s.environment().l10n;
  const auto& c = s.config.get();
  GtkWidget* row = hbox(8);
  gtk_box_pack_start(GTK_BOX(row), label(l10n.t("settings.language"), {"s12", "grey"}), FALSE, FALSE, 0);
  GtkWidget* languages = gtk_combo_box_text_new();
  gtk_widget_set_size_request(languages, 170, -1);
  // "system" is the id for following the system language; it stands for no stored language, both
  // when shown and when chosen.
  gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(languages), "system", l10n.t("lang.system").c_str());
  for (const auto& lang : APP_LANGUAGES()) {
    gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(languages), lang.code.c_str(), lang.nativeName.c_str());
  }
  gtk_combo_box_set_active_id(GTK_COMBO_BOX(languages), c.appLanguage.value_or("system").c_str());
  g_signal_connect(languages, "changed", G_CALLBACK(+[](GtkComboBox* box, gpointer data) {
                     auto* self = static_cast<GtkSettingsWindow*>(data);
                     const char* id = gtk_combo_box_get_active_id(box);
                     // The initial selection is made before this handler is connected; a null id
                     // means no row is active.
                     if (self->updating_ || !id) return;
                     const std::string code = id;
                     // Handed to the scheduler: a new language changes pageState(), and the
                     // rebuild that follows destroys this combo, which must not happen inside its
                     // own signal.
                     self->store_->scheduler().post([self, code] {
                       self->store_->setAppLanguage(code == "system" ? std::nullopt : std::optional<std::string>(code));
                     });
                   }),
                   this);
  gtk_box_pack_start(GTK_BOX(row), languages, FALSE, FALSE, 0);

  gtk_box_pack_start(GTK_BOX(row), label(l10n.t("settings.voice"), {"s12", "grey"}), FALSE, FALSE, 0);
  // With no stored gender, the female segment is selected.
  const std::string gender = c.voiceGender.value_or("female");
  GtkWidget* segments = hbox(0);
  addClass(segments, "linked");
  gtk_widget_set_size_request(segments, 200, -1);
  GtkWidget* first = nullptr;
  for (const char* tag : {"female", "male"}) {
    GtkWidget* radio = first ? gtk_radio_button_new_with_label_from_widget(GTK_RADIO_BUTTON(first),
                                                                           l10n.t(std::string("voice.") + tag).c_str())
                             : gtk_radio_button_new_with_label(nullptr, l10n.t(std::string("voice.") + tag).c_str());
    // Drawn as toggle buttons side by side rather than radio circles, linked into one segmented
    // control.
    gtk_toggle_button_set_mode(GTK_TOGGLE_BUTTON(radio), FALSE);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(radio), gender == tag ? TRUE : FALSE);
    // Points at a string literal, which lives for the whole program, so the handler can read it
    // later.
    g_object_set_data(G_OBJECT(radio), "viri-tag", const_cast<char*>(tag));
    g_signal_connect(radio, "toggled", G_CALLBACK(+[](GtkToggleButton* b, gpointer data) {
                       auto* self = static_cast<GtkSettingsWindow*>(data);
                       // toggled fires both for the button turned off and for the one turned on;
                       // only the latter acts.
                       if (self->updating_ || !gtk_toggle_button_get_active(b)) return;
                       const std::string t = static_cast<const char*>(g_object_get_data(G_OBJECT(b), "viri-tag"));
                       self->store_->scheduler().post([self, t] { self->store_->setVoiceGender(t); });
                     }),
                     this);
    gtk_box_pack_start(GTK_BOX(segments), radio, TRUE, TRUE, 0);
    if (!first) first = radio;
  }
  gtk_box_pack_start(GTK_BOX(row), segments, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), button(gtk_label_new(l10n.t("settings.testVoice").c_str()), [this] {
                       // Speaks a translated sample with the current mascot name, using the voice
                       // settings as they stand.
                       store_->speak(store_->environment().l10n->t("voice.sample", {{"agent", store_->mascotName()}}));
                     }),
                     FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(slot), row, FALSE, FALSE, 0);
  gtk_widget_show_all(slot);
}

void GtkSettingsWindow::fillVoiceExtras(GtkWidget* slot) {
  RealVirirodadStore& s = *store_;
  L10n& l10n = *s.environment().l10n;
  GtkWidget* row = hbox(8);
  gtk_box_pack_start(GTK_BOX(row), label(l10n.t("voice.useAgent"), {"s12"}), FALSE, FALSE, 0);
  GtkWidget* agentVoice = gtk_switch_new();
  gtk_widget_set_valign(agentVoice, GTK_ALIGN_CENTER);
  // An unset value in the config counts as on.
  gtk_switch_set_active(GTK_SWITCH(agentVoice), s.config->useAgentVoice.value_or(true) ? TRUE : FALSE);
  g_signal_connect(agentVoice, "notify::active", G_CALLBACK(+[](GObject* sw, GParamSpec*, gpointer data) {
                     auto* self = static_cast<GtkSettingsWindow*>(data);
                     if (self->updating_) return;
                     const bool on = gtk_switch_get_active(GTK_SWITCH(sw)) != FALSE;
                     // Handed to the scheduler for the same reason as the language: the config
                     // change rebuilds this slot and destroys the switch.
                     self->store_->scheduler().post([self, on] {
                       self->store_->config.mutate([on](LocalVirirodadConfig& c) { c.useAgentVoice = on; });
                       self->store_->saveConfigToDisk();
                     });
                   }),
                   this);
  gtk_box_pack_start(GTK_BOX(row), agentVoice, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(slot), row, FALSE, FALSE, 0);
  // The note row, with its button to install voices, appears only while the store has a note.
  if (const auto& note = s.voiceNote.get()) {
    GtkWidget* noteRow = hbox(8);
    gtk_box_pack_start(GTK_BOX(noteRow), label(*note, {"s105", "orange"}, true), TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(noteRow), button(gtk_label_new(l10n.t("settings.installVoices").c_str()),
                                                [this] { store_->openVoiceDownloads(); }),
                       FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(slot), noteRow, FALSE, FALSE, 0);
  }
  gtk_widget_show_all(slot);
}

void GtkSettingsWindow::fillHalo(GtkWidget* slot) {
  RealVirirodadStore& s = *store_;
  L10n& l10n = *s.environment().l10n;
  gtk_box_pack_start(GTK_BOX(slot), label(l10n.t("settings.halo"), {"s12", "grey"}), FALSE, FALSE, 0);
  const BorderAccent current = accentFromConfig(s.config->borderAccent);
  for (BorderAccent accent : ALL_BORDER_ACCENTS) {
    GtkWidget* dot = gtk_drawing_area_new();
    gtk_widget_set_size_request(dot, 22, 22);
    // Each dot keeps its accent, and whether it is the current one, on the widget itself; the draw
    // handler is shared by all dots and reads these back.
    g_object_set_data(G_OBJECT(dot), "viri-accent", GINT_TO_POINTER(static_cast<int>(accent)));
    g_object_set_data(G_OBJECT(dot), "viri-current", GINT_TO_POINTER(accent == current ? 1 : 0));
    g_signal_connect(dot, "draw", G_CALLBACK(+[](GtkWidget* w, cairo_t* cr, gpointer) -> gboolean {
                       const auto a = static_cast<BorderAccent>(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(w), "viri-accent")));
                       const bool on = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(w), "viri-current")) != 0;
                       const RgbColor c = color(a);
                       const double cx = gtk_widget_get_allocated_width(w) / 2.0;
                       const double cy = gtk_widget_get_allocated_height(w) / 2.0;
                       // A disc of radius 9 centred in the 22 by 22 area.
                       cairo_arc(cr, cx, cy, 9, 0, 2 * std::numbers::pi);
                       cairo_set_source_rgb(cr, c.red, c.green, c.blue);
                       // The path is kept for the white ring drawn around the current accent, and
                       // cleared below when no ring was drawn.
                       cairo_fill_preserve(cr);
                       if (on) {
                         cairo_set_source_rgb(cr, 1, 1, 1);
                         cairo_set_line_width(cr, 2.2);
                         cairo_stroke(cr);
                       }
                       cairo_new_path(cr);
                       // TRUE stops other draw handlers from painting over the dot.
                       return TRUE;
                     }),
                     nullptr);
    gtk_box_pack_start(GTK_BOX(slot), button(dot, [this, accent] { store_->setBorderAccent(accent); }, "plain"), FALSE,
                       FALSE, 0);
  }
  gtk_widget_show_all(slot);
}

}  // namespace viri
