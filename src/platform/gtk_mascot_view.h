// The content of the mascot panel in GTK: from the bottom up the command capsule
// (a real text entry bound both ways to the store's commandInput, with the voice
// and send buttons), the mascot drawn with Cairo on a timer whose interval follows
// the activity state, and the subtitle bubble. It shows only what the store
// publishes and changes the store only through its operations and the binding.
//
// Threading: main thread only. Lifetime: owned by the application delegate next to
// the panel window it fills; its widgets die with that window, its observers and
// timer with it.
//
// Screen readers see the mascot as a push button named after it (pressing it
// taps), the capsule's field and buttons by what they do, and the bubble as a
// notification whose name is the subtitle the store last announced (each settled
// subtitle once).
#pragma once

#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "app/real_store.h"
#include "mascot/layer_animation.h"
#include "mascot/mascot_motion.h"
#include "mascot/panel_shape.h"
#include "platform/gobject_ptr.h"
#include "platform/mascot_painter.h"
#include "platform/pixbuf_image.h"

namespace viri {

class GtkMascotView {
 public:
  GtkMascotView(GtkWindow* panel, std::shared_ptr<RealVirirodadStore> store);
  GtkMascotView(const GtkMascotView&) = delete;
  GtkMascotView& operator=(const GtkMascotView&) = delete;
  ~GtkMascotView();

  [[nodiscard]] GtkWidget* capsuleEntry() const { return entry_; }
  // Puts the keyboard focus into the capsule's text field, now if the capsule is
  // shown, else as soon as it is.
  void focusCapsuleEntry();
  // The views that show the Dot picture (none while the drawn mascot is shown).
  [[nodiscard]] std::vector<GtkWidget*> mascotLayerViews() const;
  // Draws the whole panel, without the Dot picture views, into `cr` at its scale.
  void drawForSnapshot(cairo_t* cr);

 private:
  static gboolean onPanelDraw(GtkWidget* widget, cairo_t* cr, gpointer self);
  static gboolean onMascotDraw(GtkWidget* widget, cairo_t* cr, gpointer self);
  static gboolean onDotDraw(GtkWidget* widget, cairo_t* cr, gpointer self);
  static gboolean onLayerDraw(GtkWidget* widget, cairo_t* cr, gpointer self);
  void paintDotPicture(cairo_t* cr, double width, double height);
  void paintPanelBackground(cairo_t* cr);
  bool presentCachedFrame(const MascotFrameInput& input, const MascotFrame& frame);
  void applyLayerDescription();
  void refresh();
  void updateAccessibleNames(const std::string& agent, L10n& l10n);
  void announce(const std::string& text);
  void updateShape();
  void restartTimeline();
  void scheduleFrame(int frames);
  void advanceFrame();
  [[nodiscard]] MascotFrame describeFrame(double width, double height) const;
  [[nodiscard]] MascotFrameInput frameInput(double width, double height) const;

  GtkWindow* panel_;
  std::shared_ptr<RealVirirodadStore> store_;
  GtkWidget* bubble_ = nullptr;
  GtkWidget* bubbleDot_ = nullptr;
  GtkWidget* bubbleLabel_ = nullptr;
  GtkWidget* mascotGroup_ = nullptr;
  GtkWidget* mascotArea_ = nullptr;
  GtkWidget* layerArea_ = nullptr;
  GtkWidget* capsule_ = nullptr;
  GtkWidget* voice_ = nullptr;
  GtkWidget* entry_ = nullptr;
  GtkWidget* send_ = nullptr;
  GtkWidget* sendImage_ = nullptr;
  // What screen readers were last told the mascot and the capsule's parts are.
  std::vector<std::string> accessibleNames_;
  GObjectPtr<GtkCssProvider> tintCss_;
  std::string tintCssText_;
  MascotMotion motion_;
  MascotPainter painter_;
  MascotLayerAnimation layer_;
  std::shared_ptr<const DotMascotImage> dotImage_;
  GObjectPtr<GdkPixbuf> dotPixbuf_;
  std::shared_ptr<const DotMascotImage> previousImage_;
  GObjectPtr<GdkPixbuf> previousPixbuf_;
  // The picture scaled to its side, and its blurred silhouette for the glow.
  struct PictureCache {
    const DotMascotImage* image = nullptr;
    int side = 0;
    int blur = 0;
    cairo_surface_t* picture = nullptr;
    cairo_surface_t* glow = nullptr;
    void clear();
  };
  PictureCache cache_;
  // The drawn mascot's frames as parts already painted, kept in the display server:
  // the panel with the glow and the body by their sizes, and the face by its sizes
  // and places. An idle breath repeats a few dozen sizes and the face a few hundred
  // looks, so most frames are three copies there instead of a toolkit repaint.
  struct FrameCache {
    struct Face {
      cairo_surface_t* surface = nullptr;
      int x = 0;  // Where its top left goes in the mascot's square.
      int y = 0;
    };
    std::vector<double> context;  // What else the parts depend on.
    std::map<std::vector<long long>, cairo_surface_t*> bodies;
    std::map<std::vector<long long>, Face> faces;
    cairo_surface_t* frame = nullptr;  // Where a frame is put together.
    std::size_t bodyBytes = 0;
    std::size_t faceBytes = 0;
    void clear();
  };
  FrameCache frames_;
  bool capturing_ = false;
  // The shape last given to the panel's window, and whether it bounds the window too.
  std::optional<std::vector<ShapeRect>> shape_;
  bool shapeBounds_ = false;
  // The mascot speaks, or stopped less than a second ago: its breath has not yet
  // settled back, and the cut shape keeps only what the larger breath covers.
  bool shapeSpeaking_ = false;
  bool shapeWasSpeaking_ = false;
  int shapeScale_ = 1;
  TaskHandle speakingShapeEnd_;
  std::vector<long long> lastLook_;
  bool hovering_ = false;
  bool reduceMotion_ = false;
  bool updatingEntry_ = false;
  double timelineInterval_ = 0;
  bool timelineRunning_ = false;
  int sleepingFrames_ = 0;  // Frames until the scheduled one.
  bool continuous_ = false;  // The timeline has run without a stop since the motion's last tick.
  TaskHandle timeline_;
  TaskHandle refreshTask_;
  TaskHandle accessibleTap_;
  GObjectPtr<GPowerProfileMonitor> powerMonitor_;
  std::vector<SignalConnection> connections_;
  std::vector<Subscription> subscriptions_;
};

}  // namespace viri
