// Change notification for the store's published state. A Published<T> announces a
// new value to its observers before it takes effect, as views expect of the store.
//
// Threading: main thread only. Lifetimes: a Subscription disconnects when destroyed
// and is safe to destroy after the signal it came from.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace viri {

class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::function<void()> disconnect) : disconnect_(std::move(disconnect)) {}
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  Subscription(Subscription&&) noexcept = default;
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      reset();
      disconnect_ = std::move(other.disconnect_);
    }
    return *this;
  }
  ~Subscription() { reset(); }
  void reset() {
    if (auto fn = std::exchange(disconnect_, nullptr)) fn();
  }

 private:
  std::function<void()> disconnect_;
};

template <class... Args>
class Signal {
 public:
  using Slot = std::function<void(const Args&...)>;

  Signal() : slots_(std::make_shared<Slots>()) {}
  Signal(const Signal&) = delete;
  Signal& operator=(const Signal&) = delete;
  ~Signal() = default;

  [[nodiscard]] Subscription connect(Slot slot) {
    const auto id = slots_->nextId++;
    slots_->items.emplace_back(id, std::make_shared<Slot>(std::move(slot)));
    return Subscription([weak = std::weak_ptr<Slots>(slots_), id] {
      if (auto s = weak.lock()) std::erase_if(s->items, [id](const auto& item) { return item.first == id; });
    });
  }

  void emit(const Args&... args) const {
    // A slot may connect or disconnect others while it runs; work on a snapshot.
    const auto snapshot = slots_->items;
    for (const auto& [id, slot] : snapshot) {
      const bool stillConnected =
          std::any_of(slots_->items.begin(), slots_->items.end(), [id = id](const auto& i) { return i.first == id; });
      if (stillConnected) (*slot)(args...);
    }
  }

 private:
  struct Slots {
    std::uint64_t nextId = 0;
    std::vector<std::pair<std::uint64_t, std::shared_ptr<Slot>>> items;
  };
  std::shared_ptr<Slots> slots_;
};

template <class T>
class Published {
 public:
  explicit Published(T initial = T{}) : value_(std::move(initial)) {}

  [[nodiscard]] const T& get() const { return value_; }
  const T* operator->() const { return &value_; }

  // Observers see the new value while get() still returns the old one.
  void set(T value) {
    willChange_.emit(value);
    value_ = std::move(value);
  }
  // Changes the value in place through a copy, announcing it like set().
  template <class Fn>
  void mutate(Fn&& fn) {
    T copy = value_;
    std::forward<Fn>(fn)(copy);
    set(std::move(copy));
  }

  [[nodiscard]] Subscription observe(typename Signal<T>::Slot slot) { return willChange_.connect(std::move(slot)); }

 private:
  T value_;
  Signal<T> willChange_;
};

}  // namespace viri
