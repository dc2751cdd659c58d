// The global shortcut: a key combination that reaches the mascot from any program.
// Two mechanisms can carry it, each an adapter behind GlobalShortcutBackend: the
// desktop portal's global shortcuts where the desktop offers them (the desktop then
// owns the key), else a key grab on the X11 root window (X11 and XWayland). The
// portal is asked first; when neither works, the status says the desktop has none.
// The chosen mechanism's presses and releases drive the tap/hold gesture.
//
// Threading: main thread only; backends answer on the main loop. Lifetime: owned by
// the application delegate through a shared pointer; the answers and events it gets
// from backends hold it weakly. Destruction gives the combination back.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "app/accelerator.h"
#include "app/shortcut_gesture.h"
#include "core/observable.h"
#include "core/scheduler.h"

namespace viri {

enum class ShortcutStatus {
  off,          // No shortcut is set, or the settings window is reading a new one.
  pending,      // The mechanism or the binding is not known yet.
  active,       // The combination reaches the mascot.
  taken,        // Another program holds the combination.
  failed,       // The mechanism refused it for another reason (a key this keyboard lacks, say).
  unavailable,  // This desktop offers no way to have a global shortcut.
};

enum class BindOutcome { bound, taken, failed };

// Where a backend's presses and releases of the bound combination go. A held key
// may repeat its press; `time` is the event's time stamp in milliseconds, 0 if unknown.
class ShortcutEvents {
 public:
  virtual ~ShortcutEvents() = default;
  virtual void shortcutPressed(std::uint32_t time) = 0;
  virtual void shortcutReleased(std::uint32_t time) = 0;
};

class GlobalShortcutBackend {
 public:
  virtual ~GlobalShortcutBackend() = default;
  // Finds out whether the mechanism works on this desktop; the answer may come later.
  virtual void probe(std::function<void(bool available)> answer) = 0;
  // Binds the combination in place of any earlier one. Events go to `events` until
  // unbind() or the next bind(); `done` is told how it went, perhaps at once.
  virtual void bind(const Accelerator& accelerator, std::weak_ptr<ShortcutEvents> events,
                    std::function<void(BindOutcome)> done) = 0;
  virtual void unbind() = 0;
};

class GlobalShortcut final : public ShortcutEvents, public std::enable_shared_from_this<GlobalShortcut> {
 public:
  struct Parts {
    Scheduler& scheduler;
    std::shared_ptr<GlobalShortcutBackend> portal;  // Either may be empty: not on this platform.
    std::shared_ptr<GlobalShortcutBackend> x11;
    std::weak_ptr<ShortcutGesturePorts> ports;
    Published<ShortcutStatus>& status;
  };
  explicit GlobalShortcut(Parts parts);
  ~GlobalShortcut() override;
  GlobalShortcut(const GlobalShortcut&) = delete;
  GlobalShortcut& operator=(const GlobalShortcut&) = delete;

  // Chooses the mechanism, then binds the combination (no value: none).
  void start(std::optional<Accelerator> shortcut);
  // Binds another combination, or none; the same one again changes nothing.
  void set(std::optional<Accelerator> shortcut);
  // While suspended nothing is bound, so that the keys reach the focused window
  // (the settings window reading a new combination).
  void setSuspended(bool suspended);

  void shortcutPressed(std::uint32_t time) override { gesture_.pressed(time); }
  void shortcutReleased(std::uint32_t time) override { gesture_.released(time); }

  [[nodiscard]] bool isHoldingToTalk() const { return gesture_.isHoldingToTalk(); }

 private:
  enum class Mechanism { undecided, portal, x11, none };
  void probeX11();
  void chose(Mechanism mechanism);
  void apply();
  [[nodiscard]] GlobalShortcutBackend* backend() const;

  std::shared_ptr<GlobalShortcutBackend> portal_;
  std::shared_ptr<GlobalShortcutBackend> x11_;
  Published<ShortcutStatus>& status_;
  ShortcutGesture gesture_;
  Mechanism mechanism_ = Mechanism::undecided;
  bool started_ = false;
  bool suspended_ = false;
  std::optional<Accelerator> wanted_;
  std::optional<Accelerator> bound_;  // What the backend holds now.
  std::uint64_t binding_ = 0;         // Answers to an earlier bind are dropped.
};

}  // namespace viri
