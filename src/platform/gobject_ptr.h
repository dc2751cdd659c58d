// Ownership of GObject references and signal connections. A GObjectPtr either
// adopts a reference it is given (a new object) or takes its own (retain), and
// drops it when destroyed. A SignalConnection disconnects its handler when destroyed.
#pragma once

#include <glib-object.h>

#include <utility>

namespace viri {

// The by-value assignment serves as both copy and move assignment.
template <class T>
class GObjectPtr {  // NOLINT(cppcoreguidelines-special-member-functions)
 public:
  GObjectPtr() = default;
  static GObjectPtr adopt(T* p) { return GObjectPtr(p); }
  // Takes a reference of its own; a floating reference is sunk.
  static GObjectPtr retain(T* p) { return GObjectPtr(p ? static_cast<T*>(g_object_ref_sink(p)) : nullptr); }
  GObjectPtr(const GObjectPtr& o) : p_(o.p_ ? static_cast<T*>(g_object_ref(o.p_)) : nullptr) {}
  GObjectPtr(GObjectPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~GObjectPtr() {
    if (p_) g_object_unref(p_);
  }
  [[nodiscard]] T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  explicit GObjectPtr(T* p) : p_(p) {}
  T* p_ = nullptr;
};

class SignalConnection {
 public:
  SignalConnection() = default;
  SignalConnection(gpointer instance, gulong id) : instance_(instance), id_(id) {}
  SignalConnection(const SignalConnection&) = delete;
  SignalConnection& operator=(const SignalConnection&) = delete;
  SignalConnection(SignalConnection&& o) noexcept
      : instance_(std::exchange(o.instance_, nullptr)), id_(std::exchange(o.id_, 0)) {}
  SignalConnection& operator=(SignalConnection&& o) noexcept {
    if (this != &o) {
      disconnect();
      instance_ = std::exchange(o.instance_, nullptr);
      id_ = std::exchange(o.id_, 0);
    }
    return *this;
  }
  ~SignalConnection() { disconnect(); }
  void disconnect() {
    if (instance_ && id_ && g_signal_handler_is_connected(instance_, id_)) g_signal_handler_disconnect(instance_, id_);
    instance_ = nullptr;
    id_ = 0;
  }

 private:
  gpointer instance_ = nullptr;
  gulong id_ = 0;
};

}  // namespace viri
