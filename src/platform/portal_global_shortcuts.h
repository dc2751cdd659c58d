// The global shortcut through the desktop portal (org.freedesktop.portal.GlobalShortcuts),
// where the desktop offers it: a session is made, the combination is offered as the
// preferred trigger of one shortcut (the desktop may let the user confirm or change
// it), and the portal's Activated and Deactivated signals are the press and release.
// The portal is there when its interface answers for its version property.
//
// Threading: main thread only; D-Bus answers and signals arrive on the main loop.
// Lifetime: made with std::make_shared and kept by the global shortcut component; its
// asynchronous callbacks hold it weakly, and destruction closes the session.
#pragma once

#include <gio/gio.h>

#include <memory>
#include <string>

#include "app/global_shortcut.h"

namespace viri {

class PortalGlobalShortcuts final : public GlobalShortcutBackend,
                                    public std::enable_shared_from_this<PortalGlobalShortcuts> {
 public:
  PortalGlobalShortcuts();
  ~PortalGlobalShortcuts() override;
  PortalGlobalShortcuts(const PortalGlobalShortcuts&) = delete;
  PortalGlobalShortcuts& operator=(const PortalGlobalShortcuts&) = delete;

  void probe(std::function<void(bool available)> answer) override;
  void bind(const Accelerator& accelerator, std::weak_ptr<ShortcutEvents> events,
            std::function<void(BindOutcome)> done) override;
  void unbind() override;

 private:
  // Calls a portal method that answers through a Request object's Response signal;
  // `answer` gets the response code and results (null results on a failed call).
  void request(const char* method, GVariant* args, const std::string& token,
               std::function<void(PortalGlobalShortcuts&, guint32, GVariant*)> answer);
  void sessionCreated(guint32 response, GVariant* results, const Accelerator& accelerator,
                      std::function<void(BindOutcome)> done);
  void subscribeToActivation();

  GDBusConnection* bus_ = nullptr;
  std::string session_;  // Object path of the open session; empty when none.
  guint activated_ = 0;  // Signal subscriptions.
  guint deactivated_ = 0;
  guint requestSignal_ = 0;
  unsigned serial_ = 0;  // For unique request and session tokens.
  std::weak_ptr<ShortcutEvents> events_;
  GCancellable* cancellable_ = g_cancellable_new();
};

}  // namespace viri
