// The settings window: one dark scrolling page with the live connection state, the
// login drawer that borrows the one web view, and every choice the user can make.
// Every control changes state only through the store; the page is refreshed from
// the store's published state whenever it changes. The name field, the size slider
// and the drawer stay in place across refreshes, so typing and dragging go on.
//
// Threading: main thread only. Lifetime: made once on first use and kept; closing
// hides the window and gives the web view back to its hidden host.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "app/real_store.h"
#include "platform/gobject_ptr.h"

namespace viri {

class GtkSettingsWindow {
 public:
  explicit GtkSettingsWindow(std::shared_ptr<RealVirirodadStore> store);
  GtkSettingsWindow(const GtkSettingsWindow&) = delete;
  GtkSettingsWindow& operator=(const GtkSettingsWindow&) = delete;
  ~GtkSettingsWindow();

  void present();
  void close();
  [[nodiscard]] bool isVisible() const { return gtk_widget_get_visible(window_) != FALSE; }
  [[nodiscard]] GtkWidget* window() const { return window_; }
  [[nodiscard]] GtkWidget* content() const { return scroller_; }
  void setLoginDrawerOpen(bool open);
  [[nodiscard]] bool loginDrawerOpen() const { return drawerOpen_; }

 private:
  void scheduleRefresh();
  [[nodiscard]] std::string pageState() const;
  void refresh();
  void fillHeader(GtkWidget* slot);
  void fillDrawerFooter(GtkWidget* slot);
  void fillUpdate(GtkWidget* slot);
  void fillStep1(GtkWidget* slot);
  void fillAssistants(GtkWidget* slot);
  void fillLanguageAndVoice(GtkWidget* slot);
  void fillVoiceExtras(GtkWidget* slot);
  void fillHalo(GtkWidget* slot);
  void attachWebView();
  // Reading a new global shortcut: the button takes the next combination.
  void startShortcutCapture();
  void endShortcutCapture();
  bool shortcutCaptureKey(const GdkEventKey* event);
  void showShortcut();
  void updateAccentCss();
  // A button that runs fn when clicked; fn is owned by the button.
  GtkWidget* button(GtkWidget* content, std::function<void()> fn, const char* cssClass = nullptr);

  std::shared_ptr<RealVirirodadStore> store_;
  GtkWidget* window_ = nullptr;
  GtkWidget* scroller_ = nullptr;
  GtkWidget* headerSlot_ = nullptr;
  GtkWidget* drawer_ = nullptr;
  GtkWidget* drawerBox_ = nullptr;
  GtkWidget* drawerFooterSlot_ = nullptr;
  GtkWidget* updateSlot_ = nullptr;
  GtkWidget* step1Slot_ = nullptr;
  GtkWidget* assistantsSlot_ = nullptr;
  GtkWidget* languageSlot_ = nullptr;
  GtkWidget* nameEntry_ = nullptr;
  GtkWidget* voiceExtrasSlot_ = nullptr;
  GtkWidget* readAloud_ = nullptr;
  GtkWidget* startAtLogin_ = nullptr;
  GtkWidget* shortcutButton_ = nullptr;
  GtkWidget* shortcutStatus_ = nullptr;
  bool capturingShortcut_ = false;
  GtkWidget* haloSlot_ = nullptr;
  GtkWidget* sizeScale_ = nullptr;
  GtkWidget* footer_ = nullptr;
  GObjectPtr<GtkCssProvider> accentCss_;
  bool drawerOpen_ = false;
  std::string shownState_;
  bool updating_ = false;
  TaskHandle refreshTask_;
  TaskHandle handBack_;
  std::vector<Subscription> subscriptions_;
};

}  // namespace viri
