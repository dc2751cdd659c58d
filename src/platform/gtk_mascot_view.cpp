#include "platform/gtk_mascot_view.h"

#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "mascot/mascot_scene.h"
#include "platform/gtk_pressable_box.h"

namespace viri {

namespace {

constexpr double PANEL_PADDING = 10;
constexpr int STACK_SPACING = 6;
constexpr double BUBBLE_SHADOW_RADIUS = 10;
constexpr double CAPSULE_SHADOW_RADIUS = 12;
// The glow and the float of the Dot picture reach this far beyond its square.
constexpr int PICTURE_GLOW_ROOM = 28;

const char* const PANEL_CSS = R"(
#mascot-bubble-text { color: #ffffff; font-size: 11.5px; font-weight: 600; }
#mascot-capsule-entry { background: none; border: none; box-shadow: none; outline: none; color: #ffffff;
                        caret-color: #ffffff; font-size: 12px; font-weight: 500; padding: 0; min-height: 0; }
#mascot-capsule-entry selection { background-color: rgba(255,255,255,0.3); }
#mascot-capsule button { background: none; border: none; box-shadow: none; padding: 0; min-height: 0; min-width: 0;
                         outline: none; }
#mascot-voice { color: rgb(54,230,148); }
)";

std::string cssColor(const RgbColor& c) {
  auto channel = [](double v) { return std::to_string(static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255))); };
  return "rgb(" + channel(c.red) + "," + channel(c.green) + "," + channel(c.blue) + ")";
}

void capsulePath(cairo_t* cr, double x, double y, double w, double h) {
  const double r = std::min(w, h) / 2;
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -std::numbers::pi / 2, std::numbers::pi / 2);
  cairo_arc(cr, x + r, y + h - r, r, std::numbers::pi / 2, 3 * std::numbers::pi / 2);
  cairo_close_path(cr);
}

// A soft shadow around a capsule: rings of falling opacity approximate a blur.
void capsuleShadow(cairo_t* cr, double x, double y, double w, double h, const RgbColor& c, double opacity,
                   double radius) {
  const int steps = static_cast<int>(radius);
  for (int i = steps; i >= 1; --i) {
    const double grow = i;
    const double t = 1.0 - grow / (radius + 1);
    capsulePath(cr, x - grow, y - grow, w + 2 * grow, h + 2 * grow);
    cairo_set_source_rgba(cr, c.red, c.green, c.blue, opacity * t * t * 2.2 / radius);
    cairo_fill(cr);
  }
}

// Draws the background of a capsule-shaped child (the bubble or the capsule) in the
// panel's coordinates: shadow, fill, then the tinted outline.
void paintCapsuleBackground(cairo_t* cr, GtkWidget* panel, GtkWidget* child, const RgbColor& shadow,
                            double shadowOpacity, double shadowRadius, double fillOpacity, const RgbColor& stroke,
                            double strokeOpacity, double lineWidth) {
  if (!gtk_widget_get_visible(child)) return;
  GtkAllocation a;
  gtk_widget_get_allocation(child, &a);
  int x = 0;
  int y = 0;
  if (!gtk_widget_translate_coordinates(child, panel, 0, 0, &x, &y)) return;
  const double w = a.width;
  const double h = a.height;
  // A redraw of the mascot alone leaves the capsule shapes as they are.
  double x1 = 0;
  double y1 = 0;
  double x2 = 0;
  double y2 = 0;
  cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
  const double reach = shadowRadius + lineWidth;
  if (x2 <= x - reach || x1 >= x + w + reach || y2 <= y - reach || y1 >= y + h + reach) return;
  capsuleShadow(cr, x, y, w, h, shadow, shadowOpacity, shadowRadius);
  capsulePath(cr, x, y, w, h);
  cairo_set_source_rgba(cr, 0, 0, 0, fillOpacity);
  cairo_fill_preserve(cr);
  cairo_set_source_rgba(cr, stroke.red, stroke.green, stroke.blue, strokeOpacity);
  cairo_set_line_width(cr, lineWidth);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  cairo_set_miter_limit(cr, 10);
  cairo_stroke(cr);
}

bool systemReducesMotion() {
  gboolean animations = TRUE;
  if (GtkSettings* settings = gtk_settings_get_default()) {
    g_object_get(settings, "gtk-enable-animations", &animations, nullptr);
  }
  return animations == FALSE;
}

}  // namespace

GtkMascotView::GtkMascotView(GtkWindow* panel, std::shared_ptr<RealVirirodadStore> store)
    : panel_(panel), store_(std::move(store)), reduceMotion_(systemReducesMotion()) {
  auto css = GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
  gtk_css_provider_load_from_data(css.get(), PANEL_CSS, -1, nullptr);
  GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(panel_));
  gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(css.get()),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  tintCss_ = GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
  gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(tintCss_.get()),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
  powerMonitor_ = GObjectPtr<GPowerProfileMonitor>::adopt(g_power_profile_monitor_dup_default());

  GtkWidget* stack = gtk_box_new(GTK_ORIENTATION_VERTICAL, STACK_SPACING);
  for (auto setMargin : {gtk_widget_set_margin_start, gtk_widget_set_margin_end, gtk_widget_set_margin_top,
                         gtk_widget_set_margin_bottom}) {
    setMargin(stack, static_cast<int>(PANEL_PADDING));
  }
  GtkWidget* spacer = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_vexpand(spacer, TRUE);
  gtk_box_pack_start(GTK_BOX(stack), spacer, TRUE, TRUE, 0);

  // The subtitle bubble.
  bubble_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_widget_set_halign(bubble_, GTK_ALIGN_CENTER);
  bubbleDot_ = gtk_drawing_area_new();
  gtk_widget_set_size_request(bubbleDot_, 7, 7);
  gtk_widget_set_valign(bubbleDot_, GTK_ALIGN_CENTER);
  connections_.emplace_back(bubbleDot_, g_signal_connect(bubbleDot_, "draw", G_CALLBACK(onDotDraw), this));
  bubbleLabel_ = gtk_label_new("");
  gtk_widget_set_name(bubbleLabel_, "mascot-bubble-text");
  gtk_label_set_line_wrap(GTK_LABEL(bubbleLabel_), TRUE);
  gtk_label_set_line_wrap_mode(GTK_LABEL(bubbleLabel_), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_lines(GTK_LABEL(bubbleLabel_), 4);
  gtk_label_set_ellipsize(GTK_LABEL(bubbleLabel_), PANGO_ELLIPSIZE_END);
  gtk_label_set_justify(GTK_LABEL(bubbleLabel_), GTK_JUSTIFY_CENTER);
  gtk_label_set_max_width_chars(GTK_LABEL(bubbleLabel_), 34);
  gtk_box_pack_start(GTK_BOX(bubble_), bubbleDot_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(bubble_), bubbleLabel_, FALSE, FALSE, 0);
  gtk_widget_set_margin_start(bubbleDot_, 13);
  gtk_widget_set_margin_end(bubbleLabel_, 13);
  gtk_widget_set_margin_top(bubbleLabel_, 7);
  gtk_widget_set_margin_bottom(bubbleLabel_, 7);
  gtk_box_pack_start(GTK_BOX(stack), bubble_, FALSE, FALSE, 0);

  // The mascot: the drawn one, or the Dot picture; the group tracks the hover.
  GtkWidget* group = mascotGroup_ = newPressableEventBox();
  gtk_event_box_set_visible_window(GTK_EVENT_BOX(group), FALSE);
  gtk_widget_set_halign(group, GTK_ALIGN_CENTER);
  gtk_widget_add_events(group, GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK);
  auto hover = +[](GtkWidget*, GdkEventCrossing* event, gpointer data) -> gboolean {
    auto* self = static_cast<GtkMascotView*>(data);
    if (event->detail == GDK_NOTIFY_INFERIOR) return FALSE;
    self->hovering_ = event->type == GDK_ENTER_NOTIFY;
    self->applyLayerDescription();
    return FALSE;
  };
  connections_.emplace_back(group, g_signal_connect(group, "enter-notify-event", G_CALLBACK(hover), this));
  connections_.emplace_back(group, g_signal_connect(group, "leave-notify-event", G_CALLBACK(hover), this));
  GtkWidget* mascots = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  mascotArea_ = gtk_drawing_area_new();
  connections_.emplace_back(mascotArea_, g_signal_connect(mascotArea_, "draw", G_CALLBACK(onMascotDraw), this));
  layerArea_ = gtk_drawing_area_new();
  gtk_widget_set_no_show_all(layerArea_, TRUE);
  connections_.emplace_back(layerArea_, g_signal_connect(layerArea_, "draw", G_CALLBACK(onLayerDraw), this));
  gtk_box_pack_start(GTK_BOX(mascots), mascotArea_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(mascots), layerArea_, FALSE, FALSE, 0);
  // The glow and the float reach beyond the picture's square, as the drawn
  // mascot's own glow does not: the picture view may draw outside its allocation.
  auto widenClip = +[](GtkWidget* widget, GdkRectangle* allocation, gpointer) {
    GdkRectangle clip = *allocation;
    clip.x -= PICTURE_GLOW_ROOM;
    clip.y -= PICTURE_GLOW_ROOM;
    clip.width += 2 * PICTURE_GLOW_ROOM;
    clip.height += 2 * PICTURE_GLOW_ROOM;
    gtk_widget_set_clip(widget, &clip);
  };
  connections_.emplace_back(layerArea_,
                            g_signal_connect_after(layerArea_, "size-allocate", G_CALLBACK(widenClip), nullptr));
  gtk_container_add(GTK_CONTAINER(group), mascots);
  gtk_box_pack_start(GTK_BOX(stack), group, FALSE, FALSE, 0);

  // The command capsule.
  capsule_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_widget_set_name(capsule_, "mascot-capsule");
  gtk_widget_set_halign(capsule_, GTK_ALIGN_CENTER);
  GtkWidget* voice = voice_ = gtk_button_new_from_icon_name("call-start-symbolic", GTK_ICON_SIZE_BUTTON);
  gtk_widget_set_name(voice, "mascot-voice");
  gtk_button_set_relief(GTK_BUTTON(voice), GTK_RELIEF_NONE);
  gtk_image_set_pixel_size(GTK_IMAGE(gtk_button_get_image(GTK_BUTTON(voice))), 16);
  gtk_widget_set_can_focus(voice, FALSE);
  gtk_widget_set_margin_start(voice, 12);
  entry_ = gtk_entry_new();
  gtk_widget_set_name(entry_, "mascot-capsule-entry");
  gtk_entry_set_has_frame(GTK_ENTRY(entry_), FALSE);
  gtk_widget_set_size_request(entry_, 190, -1);
  gtk_entry_set_width_chars(GTK_ENTRY(entry_), 1);
  gtk_widget_set_margin_top(entry_, 7);
  gtk_widget_set_margin_bottom(entry_, 7);
  GtkWidget* send = send_ = gtk_button_new();
  sendImage_ = gtk_image_new_from_icon_name("go-up-symbolic", GTK_ICON_SIZE_BUTTON);
  gtk_image_set_pixel_size(GTK_IMAGE(sendImage_), 18);
  gtk_button_set_image(GTK_BUTTON(send), sendImage_);
  gtk_widget_set_name(send, "mascot-send");
  gtk_button_set_relief(GTK_BUTTON(send), GTK_RELIEF_NONE);
  gtk_widget_set_can_focus(send, FALSE);
  gtk_widget_set_margin_end(send, 12);
  gtk_box_pack_start(GTK_BOX(capsule_), voice, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(capsule_), entry_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(capsule_), send, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(stack), capsule_, FALSE, FALSE, 0);

  auto onVoice = +[](GtkButton*, gpointer self) {
    static_cast<GtkMascotView*>(self)->store_->toggleRealWebVoiceMode();
  };
  auto onSend = +[](GtkWidget*, gpointer self) {
    static_cast<GtkMascotView*>(self)->store_->sendPromptToRealWebSession();
  };
  auto onChanged = +[](GtkEditable* editable, gpointer data) {
    auto* self = static_cast<GtkMascotView*>(data);
    if (self->updatingEntry_) return;
    self->store_->commandInput.set(gtk_entry_get_text(GTK_ENTRY(editable)));
  };
  connections_.emplace_back(voice, g_signal_connect(voice, "clicked", G_CALLBACK(onVoice), this));
  connections_.emplace_back(send, g_signal_connect(send, "clicked", G_CALLBACK(onSend), this));
  connections_.emplace_back(entry_, g_signal_connect(entry_, "activate", G_CALLBACK(onSend), this));
  connections_.emplace_back(entry_, g_signal_connect(entry_, "changed", G_CALLBACK(onChanged), this));

  gtk_container_add(GTK_CONTAINER(panel_), stack);
  connections_.emplace_back(panel_, g_signal_connect(panel_, "draw", G_CALLBACK(onPanelDraw), this));

  // The mascot is clicked, held and right-clicked: a push button to screen readers,
  // which press it as a tap. Its drawings only show it and the bubble's dot only
  // decorates, so they are marked as there for technical reasons alone.
  atk_object_set_role(gtk_widget_get_accessible(mascotGroup_), ATK_ROLE_PUSH_BUTTON);
  // The press arrives while the screen reader waits for its answer on the bus: the
  // tap comes after.
  auto onPressed = +[](GtkWidget*, gpointer data) {
    auto* self = static_cast<GtkMascotView*>(data);
    self->accessibleTap_ = self->store_->scheduler().after(0, [self] { self->store_->onMascotTap(); });
  };
  connections_.emplace_back(mascotGroup_,
                            g_signal_connect(mascotGroup_, "accessible-click", G_CALLBACK(onPressed), this));
  for (GtkWidget* decoration : {mascotArea_, layerArea_, bubbleDot_}) {
    atk_object_set_role(gtk_widget_get_accessible(decoration), ATK_ROLE_REDUNDANT_OBJECT);
  }
  // ATK tells nobody about an object's first name: the bubble starts with an empty
  // one, so that every announced subtitle is a change listeners hear of.
  AtkObject* bubble = gtk_widget_get_accessible(bubble_);
  atk_object_set_role(bubble, ATK_ROLE_NOTIFICATION);
  atk_object_set_name(bubble, "");
  gtk_widget_show_all(stack);

  // The store announces a change before it takes effect; the view looks once the
  // change is done, and several changes in a row give one refresh.
  auto schedule = [this] {
    if (!refreshTask_.pending()) refreshTask_ = store_->scheduler().after(0, [this] { refresh(); });
  };
  RealVirirodadStore& s = *store_;
  subscriptions_.push_back(s.subtitle.observe([schedule](const auto&) { schedule(); }));
  subscriptions_.push_back(s.showCommandCapsule.observe([schedule](const auto&) { schedule(); }));
  subscriptions_.push_back(s.commandInput.observe([schedule](const auto&) { schedule(); }));
  subscriptions_.push_back(s.realConnectionVerified.observe([schedule](const auto&) { schedule(); }));
  subscriptions_.push_back(s.activityState.observe([schedule](const auto&) { schedule(); }));
  subscriptions_.push_back(s.mascotAwake.observe([schedule](const auto&) { schedule(); }));
  subscriptions_.push_back(s.liveDotMascotImage.observe([this, schedule](const auto& image) {
    // Every new picture is a new object, even with the same pixels: it cross-fades.
    // The picture that was shown fades out while the new one fades in.
    previousImage_ = dotImage_;
    previousPixbuf_ = dotPixbuf_;
    dotImage_ = image ? std::make_shared<const DotMascotImage>(*image) : nullptr;
    dotPixbuf_ = image ? decodePng(image->pngBytes) : GObjectPtr<GdkPixbuf>{};
    cache_.clear();
    schedule();
  }));
  if (const auto& image = s.liveDotMascotImage.get()) {
    dotImage_ = std::make_shared<const DotMascotImage>(*image);
    dotPixbuf_ = decodePng(image->pngBytes);
  }
  subscriptions_.push_back(s.config.observe([schedule](const auto&) { schedule(); }));
  subscriptions_.push_back(s.subtitleAnnounced.connect([this](const std::string& text) { announce(text); }));
  if (powerMonitor_) {
    auto onPower = +[](GObject*, GParamSpec*, gpointer self) { static_cast<GtkMascotView*>(self)->refresh(); };
    connections_.emplace_back(powerMonitor_.get(), g_signal_connect(powerMonitor_.get(), "notify::power-saver-enabled",
                                                                    G_CALLBACK(onPower), this));
  }
  // The bubble, the capsule and the mascot's size change the panel's layout, so the
  // shape follows the layout rather than the frames. A new window needs the shape
  // again, and a compositing manager that comes or goes changes whether the shape
  // must also hide the clear pixels.
  auto onLayout = +[](GtkWidget*, GdkRectangle*, gpointer self) { static_cast<GtkMascotView*>(self)->updateShape(); };
  connections_.emplace_back(panel_, g_signal_connect_after(panel_, "size-allocate", G_CALLBACK(onLayout), this));
  auto onRealize = +[](GtkWidget*, gpointer self) {
    auto* view = static_cast<GtkMascotView*>(self);
    view->shape_.reset();
    view->updateShape();
  };
  connections_.emplace_back(panel_, g_signal_connect_after(panel_, "realize", G_CALLBACK(onRealize), this));
  auto onComposited = +[](GdkScreen*, gpointer self) { static_cast<GtkMascotView*>(self)->updateShape(); };
  connections_.emplace_back(screen, g_signal_connect(screen, "composited-changed", G_CALLBACK(onComposited), this));
  auto onScale = +[](GObject*, GParamSpec*, gpointer self) { static_cast<GtkMascotView*>(self)->updateShape(); };
  connections_.emplace_back(panel_, g_signal_connect(panel_, "notify::scale-factor", G_CALLBACK(onScale), this));
  refresh();
}

GtkMascotView::~GtkMascotView() {
  subscriptions_.clear();
  connections_.clear();
  cache_.clear();
  frames_.clear();
}

void GtkMascotView::FrameCache::clear() {
  for (auto& [size, surface] : bodies) cairo_surface_destroy(surface);
  for (auto& [look, face] : faces) cairo_surface_destroy(face.surface);
  if (frame) cairo_surface_destroy(frame);
  bodies.clear();
  faces.clear();
  frame = nullptr;
  bodyBytes = faceBytes = 0;
}

void GtkMascotView::PictureCache::clear() {
  if (picture) cairo_surface_destroy(picture);
  if (glow) cairo_surface_destroy(glow);
  picture = glow = nullptr;
  image = nullptr;
  side = blur = 0;
}

std::vector<GtkWidget*> GtkMascotView::mascotLayerViews() const {
  if (!gtk_widget_get_visible(layerArea_)) return {};
  return {layerArea_};
}

void GtkMascotView::drawForSnapshot(cairo_t* cr) {
  capturing_ = true;
  gtk_widget_draw(GTK_WIDGET(panel_), cr);
  capturing_ = false;
}

void GtkMascotView::focusCapsuleEntry() {
  if (gtk_widget_get_visible(capsule_)) gtk_widget_grab_focus(entry_);
}

void GtkMascotView::refresh() {
  RealVirirodadStore& s = *store_;
  const auto& config = s.config.get();
  const RgbColor tint = activeColor(s.activityState.get(), config.borderAccent);
  const std::string agent = s.mascotName();
  L10n& l10n = *s.environment().l10n;

  if (const auto& subtitle = s.subtitle.get()) {
    gtk_label_set_text(GTK_LABEL(bubbleLabel_), subtitle->c_str());
    gtk_widget_set_visible(bubbleLabel_, !subtitle->empty());
    gtk_widget_show(bubble_);
  } else {
    gtk_widget_hide(bubble_);
    announce("");  // Nothing is said any more.
  }
  updateAccessibleNames(agent, l10n);

  if (s.activityState.get() == MascotActivityState::speaking) {
    speakingShapeEnd_ = TaskHandle{};
    shapeSpeaking_ = true;
    updateShape();
  } else if (shapeSpeaking_ && !speakingShapeEnd_.pending()) {
    speakingShapeEnd_ = s.scheduler().after(1.0, [this] {
      shapeSpeaking_ = false;
      updateShape();
    });
  }

  const bool capsuleShown = s.showCommandCapsule.get();
  if (capsuleShown != gtk_widget_get_visible(capsule_)) {
    gtk_widget_set_visible(capsule_, capsuleShown);
    if (capsuleShown) gtk_widget_grab_focus(entry_);
  }
  const std::string placeholder = l10n.t("capsule.placeholder", {{"agent", agent}});
  gtk_entry_set_placeholder_text(GTK_ENTRY(entry_), placeholder.c_str());
  const std::string voiceHelp = l10n.t("capsule.voiceHelp", {{"agent", agent}});
  gtk_widget_set_tooltip_text(voice_, voiceHelp.c_str());
  if (gtk_entry_get_text(GTK_ENTRY(entry_)) != s.commandInput.get()) {
    updatingEntry_ = true;
    gtk_entry_set_text(GTK_ENTRY(entry_), s.commandInput.get().c_str());
    updatingEntry_ = false;
  }

  // Loading style sheets restyles the screen: only when the tint changed.
  if (std::string css = "#mascot-send { color: " + cssColor(tint) + "; }"; css != tintCssText_) {
    gtk_css_provider_load_from_data(tintCss_.get(), css.c_str(), -1, nullptr);
    tintCssText_ = std::move(css);
  }

  const int side = static_cast<int>(std::lround(164 * config.mascotScale));
  const bool dot = showsDotImage(config, dotImage_ && dotPixbuf_);
  gtk_widget_set_size_request(mascotArea_, side, side);
  gtk_widget_set_size_request(layerArea_, side, side);
  gtk_widget_set_visible(mascotArea_, !dot);
  if (dot != gtk_widget_get_visible(layerArea_)) {
    gtk_widget_set_visible(layerArea_, dot);
    if (dot) layer_ = MascotLayerAnimation{};  // A new view starts with nothing applied.
  }
  applyLayerDescription();
  restartTimeline();
  lastLook_.clear();
  gtk_widget_queue_draw(GTK_WIDGET(panel_));
}

void GtkMascotView::updateAccessibleNames(const std::string& agent, L10n& l10n) {
  std::vector<std::string> names = {agent,
                                    l10n.t("a11y.mascotHint"),
                                    l10n.t("a11y.message", {{"agent", agent}}),
                                    l10n.t("a11y.voice", {{"agent", agent}}),
                                    l10n.t("a11y.send"),
                                    l10n.t("a11y.bubble", {{"agent", agent}})};
  // Each new name is an event on the accessibility bus: only real changes.
  if (names == accessibleNames_) return;
  AtkObject* mascot = gtk_widget_get_accessible(mascotGroup_);
  atk_object_set_name(mascot, names[0].c_str());
  atk_object_set_description(mascot, names[1].c_str());
  atk_object_set_name(gtk_widget_get_accessible(entry_), names[2].c_str());
  atk_object_set_name(gtk_widget_get_accessible(voice_), names[3].c_str());
  atk_object_set_name(gtk_widget_get_accessible(send_), names[4].c_str());
  atk_object_set_description(gtk_widget_get_accessible(bubble_), names[5].c_str());
  accessibleNames_ = std::move(names);
}

// The bubble is the live region: its name changes once per announced subtitle and
// it says that what it shows changed, while its label follows every streamed word
// without being announced.
void GtkMascotView::announce(const std::string& text) {
  AtkObject* bubble = gtk_widget_get_accessible(bubble_);
  if (text.empty()) {
    const char* current = atk_object_get_name(bubble);
    if (current && *current) atk_object_set_name(bubble, "");
    return;
  }
  atk_object_set_name(bubble, text.c_str());
  g_signal_emit_by_name(bubble, "visible-data-changed");
}

// Gives the panel's window the shape of what it draws: clicks elsewhere reach the
// windows below, and without a compositing manager, which would show the clear
// pixels black, the window is cut to that shape as well.
void GtkMascotView::updateShape() {
  GtkWidget* panel = GTK_WIDGET(panel_);
  GdkWindow* window = gtk_widget_get_window(panel);
  if (!window) return;
  // Every part is allocated in the panel's own window (the mascot's drawing areas
  // have windows of their own, but are allocated in their parents'), so allocations
  // are already in the panel's coordinates; gtk_widget_translate_coordinates would
  // answer nothing until the children are realized, after the first allocation.
  auto placed = [](GtkWidget* child) -> std::optional<SceneRect> {
    if (!gtk_widget_is_visible(child)) return std::nullopt;
    GtkAllocation a;
    gtk_widget_get_allocation(child, &a);
    return SceneRect{double(a.x), double(a.y), double(a.width), double(a.height)};
  };
  PanelParts parts;
  parts.panelWidth = gtk_widget_get_allocated_width(panel);
  parts.panelHeight = gtk_widget_get_allocated_height(panel);
  parts.bubble = placed(bubble_);
  parts.capsule = placed(capsule_);
  PanelParts solid = parts;
  if (const auto picture = placed(layerArea_)) {
    parts.mascot = {picture->x - PICTURE_GLOW_ROOM, picture->y - PICTURE_GLOW_ROOM,
                    picture->width + 2 * PICTURE_GLOW_ROOM, picture->height + 2 * PICTURE_GLOW_ROOM};
    solid.mascot = *picture;
  } else if (const auto drawn = placed(mascotArea_)) {
    parts.mascot = *drawn;
    parts.mascotReach = drawnMascotReach(store_->config->mascotScale);
    solid.mascot = *drawn;
    solid.mascotScale = store_->config->mascotScale;
    solid.mascotSpeaking = shapeSpeaking_;
  }
  auto shape = panelShape(parts);
  const bool bounds = !gdk_screen_is_composited(gtk_widget_get_screen(panel));
  const int scale = gtk_widget_get_scale_factor(panel);
  if (shape == shape_ && bounds == shapeBounds_ && shapeSpeaking_ == shapeWasSpeaking_ && scale == shapeScale_) return;
  cairo_region_t* region = cairo_region_create();
  for (const auto& r : shape) {
    const cairo_rectangle_int_t rect{r.x, r.y, r.width, r.height};
    cairo_region_union_rectangle(region, &rect);
  }
  gdk_window_input_shape_combine_region(window, region, 0, 0);
  // Without a compositing manager every pixel inside the window hides the screen
  // beneath, so the window keeps only what covers it at every moment; the glow and
  // the shadows, drawn over black there, are left out. The cut is made in device
  // pixels (GDK's shapes are in units, which at double scale would step the mascot's
  // edge by two pixels).
  if (GDK_IS_X11_WINDOW(window) && (bounds || shapeBounds_)) {
    Display* display = GDK_WINDOW_XDISPLAY(window);
    const Window xid = GDK_WINDOW_XID(window);
    if (bounds) {
      std::vector<XRectangle> rects;
      for (const auto& r : solidPanelShape(solid, scale)) {
        rects.push_back({static_cast<short>(r.x), static_cast<short>(r.y), static_cast<unsigned short>(r.width),
                         static_cast<unsigned short>(r.height)});
      }
      XShapeCombineRectangles(display, xid, ShapeBounding, 0, 0, rects.data(), static_cast<int>(rects.size()),
                              ShapeSet, YXBanded);
    } else {
      XShapeCombineMask(display, xid, ShapeBounding, 0, 0, None, ShapeSet);
    }
  }
  cairo_region_destroy(region);
  shape_ = std::move(shape);
  shapeBounds_ = bounds;
  shapeWasSpeaking_ = shapeSpeaking_;
  shapeScale_ = scale;
}

// The drawn mascot is redrawn on a timer at the interval its state asks for, and
// not at all while the mascot sleeps.
void GtkMascotView::restartTimeline() {
  const bool lowPower = powerMonitor_ && g_power_profile_monitor_get_power_saver_enabled(powerMonitor_.get());
  const double interval = frameInterval(store_->activityState.get(), lowPower, reduceMotion_);
  const bool run = store_->mascotAwake.get();
  const bool changed = run != timelineRunning_ || interval != timelineInterval_;
  timelineRunning_ = run;
  timelineInterval_ = interval;
  if (!run) {
    timeline_.cancel();
    continuous_ = false;
    return;
  }
  // A change may alter the look sooner than the motion alone would have.
  if (changed || sleepingFrames_ > 1) scheduleFrame(1);
}

void GtkMascotView::scheduleFrame(int frames) {
  sleepingFrames_ = frames;
  timeline_ = store_->scheduler().after(frames * timelineInterval_, [this] { advanceFrame(); });
}

// One frame of the timeline: the motion advances, and the picture is redrawn when
// it would look different (sizes and places to half a pixel). What either mascot
// shows next is known ahead, so the timeline sleeps through the frames that would
// look the same; the drawn mascot's motion then advances through each of them.
void GtkMascotView::advanceFrame() {
  constexpr int FRAMES_AHEAD = 30;
  const RealVirirodadStore& s = *store_;
  const auto now = std::chrono::steady_clock::now();
  auto half = [](double v) { return static_cast<long long>(std::lround(v * 2)); };
  std::vector<long long> look;
  GtkWidget* area = mascotArea_;
  std::optional<std::pair<MascotFrameInput, MascotFrame>> drawn;  // The drawn mascot's frame.
  int next = 1;
  if (gtk_widget_get_visible(layerArea_)) {
    // The picture's animations are functions of time alone.
    area = layerArea_;
    continuous_ = false;  // The drawn mascot's motion stands still meanwhile.
    auto lookAt = [&](double seconds) {
      const auto p = layer_.presentedAt(seconds);
      return std::vector<long long>{half(p.translationY), half(p.scale * p.side),   half(p.side),
                                    half(p.glowRadius),   half(p.glowOpacity * 100), half(p.previousImageOpacity * 100)};
    };
    const double t = std::chrono::duration<double>(now.time_since_epoch()).count();
    look = lookAt(t);
    next = FRAMES_AHEAD;
    for (int frames = 1; frames < FRAMES_AHEAD; ++frames) {
      if (lookAt(t + frames * timelineInterval_) != look) {
        next = frames;
        break;
      }
    }
  } else {
    const auto state = s.activityState.get();
    const MascotMotion::Date date(now.time_since_epoch());
    // After a sleep the motion resumes where it stopped instead.
    advanceThroughFrames(motion_, state, date, timelineInterval_, continuous_ ? 2 * FRAMES_AHEAD : 0);
    continuous_ = true;
    const auto input =
        frameInput(gtk_widget_get_allocated_width(mascotArea_), gtk_widget_get_allocated_height(mascotArea_));
    const double scale = gtk_widget_get_scale_factor(mascotArea_);
    drawn.emplace(input, paintedFrame(input, motion_, scale));
    look = frameLook(drawn->second);
    next = framesUntilChange(motion_, input, timelineInterval_, scale, FRAMES_AHEAD);
  }
  scheduleFrame(next);
  if (look == lastLook_) return;
  lastLook_ = std::move(look);
  if (drawn && presentCachedFrame(drawn->first, drawn->second)) return;
  gtk_widget_queue_draw(area);
}

// Puts the drawn mascot's frame together from its parts, painted once each, and
// copies it straight onto the window; false when the toolkit must repaint instead
// (not shown, not on X11, or no room left for another part).
bool GtkMascotView::presentCachedFrame(const MascotFrameInput& input, const MascotFrame& f) {
  constexpr std::size_t BODY_BYTES = 6u << 20;
  constexpr std::size_t FACE_BYTES = 4u << 20;
  GtkWidget* area = mascotArea_;
  if (!GDK_IS_X11_DISPLAY(gtk_widget_get_display(area)) || !gtk_widget_is_drawable(area)) return false;
  GdkWindow* window = gtk_widget_get_window(area);
  GtkAllocation a;
  gtk_widget_get_allocation(area, &a);
  int x = 0;
  int y = 0;
  if (!window || a.width < 1 || a.height < 1 ||
      !gtk_widget_translate_coordinates(area, GTK_WIDGET(panel_), 0, 0, &x, &y)) {
    return false;
  }
  const int scale = gtk_widget_get_scale_factor(area);
  if (!f.procedural) return false;
  std::vector<double> context = {double(a.width), double(a.height), double(x), double(y), double(scale), input.scale,
                                 input.tint.red, input.tint.green, input.tint.blue, double(input.state),
                                 input.verified ? 1.0 : 0.0};
  for (GtkWidget* child : {bubble_, capsule_}) {  // Their shadows may reach behind the mascot.
    GtkAllocation c{};
    int cx = 0;
    int cy = 0;
    const bool shown =
        gtk_widget_get_visible(child) && gtk_widget_translate_coordinates(child, GTK_WIDGET(panel_), 0, 0, &cx, &cy);
    if (shown) gtk_widget_get_allocation(child, &c);
    context.insert(context.end(), {shown ? 1.0 : 0.0, double(cx), double(cy), double(c.width), double(c.height)});
  }
  if (context != frames_.context) {
    frames_.clear();
    frames_.context = std::move(context);
  }
  auto made = [](cairo_surface_t* surface) {
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) return true;
    cairo_surface_destroy(surface);
    return false;
  };
  const std::size_t areaBytes = std::size_t(a.width) * a.height * scale * scale * 4;

  const std::vector<long long> size = bodyLook(f);
  auto body = frames_.bodies.find(size);
  if (body == frames_.bodies.end()) {
    if (frames_.bodyBytes + areaBytes > BODY_BYTES) return false;
    cairo_surface_t* s = gdk_window_create_similar_surface(window, CAIRO_CONTENT_COLOR_ALPHA, a.width, a.height);
    if (!made(s)) return false;
    cairo_t* cr = cairo_create(s);
    cairo_translate(cr, -x, -y);
    paintPanelBackground(cr);
    cairo_translate(cr, x, y);
    painter_.paintBody(cr, f);
    cairo_destroy(cr);
    body = frames_.bodies.emplace(size, s).first;
    frames_.bodyBytes += areaBytes;
  }

  const std::vector<long long> look = faceLook(f);
  auto face = frames_.faces.find(look);
  if (face == frames_.faces.end()) {
    // Wide enough for the eyes' glance, the catch lights and the mouth in full
    // voice, in body units about the centre.
    const double k = f.unit;
    FrameCache::Face entry{nullptr, static_cast<int>(std::floor(f.center.x - 19 * k)) - 2,
                           static_cast<int>(std::floor(f.center.y - 14 * k)) - 2};
    const int width = static_cast<int>(std::ceil(38 * k)) + 5;
    const int height = static_cast<int>(std::ceil(50 * k)) + 5;
    const std::size_t bytes = std::size_t(width) * height * scale * scale * 4;
    if (frames_.faceBytes + bytes > FACE_BYTES) return false;
    entry.surface = gdk_window_create_similar_surface(window, CAIRO_CONTENT_COLOR_ALPHA, width, height);
    if (!made(entry.surface)) return false;
    cairo_t* cr = cairo_create(entry.surface);
    cairo_translate(cr, -entry.x, -entry.y);
    MascotPainter::paintFace(cr, f);
    cairo_destroy(cr);
    face = frames_.faces.emplace(look, entry).first;
    frames_.faceBytes += bytes;
  }

  if (!frames_.frame) {
    frames_.frame = gdk_window_create_similar_surface(window, CAIRO_CONTENT_COLOR_ALPHA, a.width, a.height);
    if (!made(frames_.frame)) {
      frames_.frame = nullptr;
      return false;
    }
  }
  cairo_t* cr = cairo_create(frames_.frame);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, body->second, 0, 0);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_set_source_surface(cr, face->second.surface, face->second.x, face->second.y);
  cairo_paint(cr);
  cairo_destroy(cr);

  // One copy onto the window, so that nobody sees a frame half made.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  cr = gdk_cairo_create(window);  // Clipped to what of the window is visible.
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (!gtk_widget_get_has_window(area)) cairo_translate(cr, a.x, a.y);
  cairo_rectangle(cr, 0, 0, a.width, a.height);
  cairo_clip(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, frames_.frame, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  gdk_display_flush(gtk_widget_get_display(area));
  return true;
}

void GtkMascotView::applyLayerDescription() {
  if (!gtk_widget_get_visible(layerArea_) || !dotImage_) return;
  const RealVirirodadStore& s = *store_;
  const auto state = s.activityState.get();
  LayerAnimatedMascotImage d;
  d.image = dotImage_;
  d.side = 146 * s.config->mascotScale;
  d.glow = activeColor(state, s.config->borderAccent);
  d.glowOpacity = hovering_ ? 0.65 : 0.35;
  d.glowRadius = state == MascotActivityState::speaking ? 16 : 9;
  d.awake = s.mascotAwake.get();
  d.speaking = state == MascotActivityState::speaking;
  d.busy = state != MascotActivityState::idle;
  d.reduceMotion = reduceMotion_;
  const double now = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  layer_.apply(d, now);
  gtk_widget_queue_draw(layerArea_);
  // A transition starts now: the timeline may be asleep until later.
  if (timelineRunning_ && sleepingFrames_ > 1) scheduleFrame(1);
}

gboolean GtkMascotView::onLayerDraw(GtkWidget* widget, cairo_t* cr, gpointer data) {
  auto* self = static_cast<GtkMascotView*>(data);
  if (!self->capturing_) {
    self->paintDotPicture(cr, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget));
  }
  return TRUE;
}

namespace {

// Three box blurs of an alpha mask, about a Gaussian of the given radius.
void blurAlpha(cairo_surface_t* surface, int radius) {
  if (radius < 1) return;
  cairo_surface_flush(surface);
  const int w = cairo_image_surface_get_width(surface);
  const int h = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  std::vector<unsigned char> line(static_cast<std::size_t>(std::max(w, h)));
  const int r = std::max(1, radius / 2);
  for (int pass = 0; pass < 3; ++pass) {
    for (int y = 0; y < h; ++y) {  // Rows.
      unsigned char* row = data + static_cast<std::ptrdiff_t>(y) * stride;
      int sum = 0;
      for (int x = -r; x <= r; ++x) sum += (x >= 0 && x < w) ? row[x] : 0;
      for (int x = 0; x < w; ++x) {
        line[static_cast<std::size_t>(x)] = static_cast<unsigned char>(sum / (2 * r + 1));
        const int out = x - r;
        const int in = x + r + 1;
        sum += (in < w ? row[in] : 0) - (out >= 0 ? row[out] : 0);
      }
      std::copy(line.begin(), line.begin() + w, row);
    }
    for (int x = 0; x < w; ++x) {  // Columns.
      int sum = 0;
      auto at = [&](int y) -> unsigned char& { return data[static_cast<std::ptrdiff_t>(y) * stride + x]; };
      for (int y = -r; y <= r; ++y) sum += (y >= 0 && y < h) ? at(y) : 0;
      for (int y = 0; y < h; ++y) {
        line[static_cast<std::size_t>(y)] = static_cast<unsigned char>(sum / (2 * r + 1));
        const int out = y - r;
        const int in = y + r + 1;
        sum += (in < h ? at(in) : 0) - (out >= 0 ? at(out) : 0);
      }
      for (int y = 0; y < h; ++y) at(y) = line[static_cast<std::size_t>(y)];
    }
  }
  cairo_surface_mark_dirty(surface);
}

}  // namespace

// The picture, scaled to fit its square and kept in the middle, with its glow: the
// picture's own silhouette blurred and tinted. Both are drawn once per size.
void GtkMascotView::paintDotPicture(cairo_t* cr, double width, double height) {
  if (!dotPixbuf_ || !dotImage_) return;
  const double now = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  const auto p = layer_.presentedAt(now);
  const int side = std::max(1, static_cast<int>(std::lround(p.side)));
  const int blur = static_cast<int>(std::lround(p.glowRadius));
  const int margin = blur * 2;
  if (cache_.image != dotImage_.get() || cache_.side != side || cache_.blur != blur) {
    cache_.clear();
    cache_.image = dotImage_.get();
    cache_.side = side;
    cache_.blur = blur;
    const double iw = gdk_pixbuf_get_width(dotPixbuf_.get());
    const double ih = gdk_pixbuf_get_height(dotPixbuf_.get());
    const double fit = std::min(side / iw, side / ih);
    cache_.picture = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side);
    cairo_t* pc = cairo_create(cache_.picture);
    cairo_translate(pc, (side - iw * fit) / 2, (side - ih * fit) / 2);
    cairo_scale(pc, fit, fit);
    gdk_cairo_set_source_pixbuf(pc, dotPixbuf_.get(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(pc), CAIRO_FILTER_GOOD);
    cairo_paint(pc);
    cairo_destroy(pc);
    cache_.glow = cairo_image_surface_create(CAIRO_FORMAT_A8, side + 2 * margin, side + 2 * margin);
    cairo_t* gc = cairo_create(cache_.glow);
    cairo_set_source_surface(gc, cache_.picture, margin, margin);
    cairo_paint(gc);
    cairo_destroy(gc);
    blurAlpha(cache_.glow, blur);
  }
  cairo_save(cr);
  cairo_translate(cr, width / 2, height / 2 + p.translationY);
  cairo_scale(cr, p.scale, p.scale);
  cairo_translate(cr, -side / 2.0, -side / 2.0);
  cairo_set_source_rgba(cr, p.glow.red, p.glow.green, p.glow.blue, p.glowOpacity);
  cairo_mask_surface(cr, cache_.glow, -margin, -margin);
  const bool fading = p.previousImage && p.previousImage == previousImage_ && previousPixbuf_;
  if (fading) {
    const double iw = gdk_pixbuf_get_width(previousPixbuf_.get());
    const double ih = gdk_pixbuf_get_height(previousPixbuf_.get());
    const double fit = std::min(side / iw, side / ih);
    cairo_save(cr);
    cairo_translate(cr, (side - iw * fit) / 2, (side - ih * fit) / 2);
    cairo_scale(cr, fit, fit);
    gdk_cairo_set_source_pixbuf(cr, previousPixbuf_.get(), 0, 0);
    cairo_paint_with_alpha(cr, p.previousImageOpacity);
    cairo_restore(cr);
  }
  cairo_set_source_surface(cr, cache_.picture, 0, 0);
  cairo_paint_with_alpha(cr, fading ? 1 - p.previousImageOpacity : 1.0);
  cairo_restore(cr);
}

gboolean GtkMascotView::onPanelDraw(GtkWidget*, cairo_t* cr, gpointer data) {
  static_cast<GtkMascotView*>(data)->paintPanelBackground(cr);
  return FALSE;  // The children draw on top.
}

// The panel's own drawing, in its coordinates: clear, with the shapes behind the
// bubble and the capsule.
void GtkMascotView::paintPanelBackground(cairo_t* cr) {
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
  const RealVirirodadStore& s = *store_;
  const RgbColor tint = activeColor(s.activityState.get(), s.config->borderAccent);
  GtkWidget* panel = GTK_WIDGET(panel_);
  paintCapsuleBackground(cr, panel, bubble_, tint, 0.35, BUBBLE_SHADOW_RADIUS, 0.86, tint, 0.75, 1.0);
  paintCapsuleBackground(cr, panel, capsule_, {0, 0, 0}, 0.55, CAPSULE_SHADOW_RADIUS, 0.88, tint, 0.85, 1.2);
}

gboolean GtkMascotView::onDotDraw(GtkWidget* widget, cairo_t* cr, gpointer data) {
  auto* self = static_cast<GtkMascotView*>(data);
  const RealVirirodadStore& s = *self->store_;
  // The system's standard green when connected, otherwise the state tint.
  const RgbColor c = s.realConnectionVerified.get() ? RgbColor{0.2, 0.78, 0.35}
                                                    : activeColor(s.activityState.get(), s.config->borderAccent);
  const double w = gtk_widget_get_allocated_width(widget);
  const double h = gtk_widget_get_allocated_height(widget);
  cairo_arc(cr, w / 2, h / 2, 3.5, 0, 2 * std::numbers::pi);
  cairo_set_source_rgb(cr, c.red, c.green, c.blue);
  cairo_fill(cr);
  return TRUE;
}

gboolean GtkMascotView::onMascotDraw(GtkWidget* widget, cairo_t* cr, gpointer data) {
  auto* self = static_cast<GtkMascotView*>(data);
  self->painter_.paint(
      cr, self->describeFrame(gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget)));
  return TRUE;
}

MascotFrameInput GtkMascotView::frameInput(double width, double height) const {
  const RealVirirodadStore& s = *store_;
  const auto& config = s.config.get();
  const RgbColor tint = activeColor(s.activityState.get(), config.borderAccent);
  return {width,
          height,
          config.mascotScale,
          tint,
          showsDotImage(config, dotImage_ && dotPixbuf_),
          s.activityState.get(),
          s.realConnectionVerified.get()};
}

MascotFrame GtkMascotView::describeFrame(double width, double height) const {
  return paintedFrame(frameInput(width, height), motion_, gtk_widget_get_scale_factor(mascotArea_));
}

}  // namespace viri
