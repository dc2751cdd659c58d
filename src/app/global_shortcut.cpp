/*
 * Drives one global shortcut over up to two backends. start() probes the portal first and falls
 * back to X11; chose() then records the mechanism, and apply() binds the wanted combination. set()
 * and setSuspended() change only the wanted state and rerun apply() once the shortcut has started.
 * Backend answers hold the object weakly and are checked against mechanism_ or binding_, so late
 * answers after destruction or after a newer bind are dropped.
 */
#include "app/global_shortcut.h"

namespace viri {

GlobalShortcut::GlobalShortcut(Parts parts)
    : portal_(std::move(parts.portal)),
      x11_(std::move(parts.x11)),
      status_(parts.status),
      gesture_(parts.scheduler, std::move(parts.ports)) {}

GlobalShortcut::~GlobalShortcut() {
  gesture_.cancel();
  // Only the chosen mechanism can hold a binding, so that is the one released.
  if (auto* b = backend(); b && bound_) b->unbind();
}

void GlobalShortcut::start(std::optional<Accelerator> shortcut) {
  // A second start acts as set(): the mechanism stays as first decided.
  if (started_) return set(std::move(shortcut));
  started_ = true;
  wanted_ = std::move(shortcut);
  status_.set(wanted_ ? ShortcutStatus::pending : ShortcutStatus::off);
  if (!portal_) return probeX11();
  std::weak_ptr<GlobalShortcut> weak = weak_from_this();
  portal_->probe([weak](bool available) {
    auto self = weak.lock();
    if (!self || self->mechanism_ != Mechanism::undecided) return;
    if (available) {
      self->chose(Mechanism::portal);
    } else {
      self->probeX11();
    }
  });
}

void GlobalShortcut::probeX11() {
  if (!x11_) return chose(Mechanism::none);
  std::weak_ptr<GlobalShortcut> weak = weak_from_this();
  x11_->probe([weak](bool available) {
    auto self = weak.lock();
    if (self && self->mechanism_ == Mechanism::undecided) self->chose(available ? Mechanism::x11 : Mechanism::none);
  });
}

void GlobalShortcut::chose(Mechanism mechanism) {
  mechanism_ = mechanism;
  apply();
}

GlobalShortcutBackend* GlobalShortcut::backend() const {
  switch (mechanism_) {
    case Mechanism::portal:
      return portal_.get();
    case Mechanism::x11:
      return x11_.get();
    case Mechanism::undecided:
    case Mechanism::none:
      break;
  }
  return nullptr;
}

void GlobalShortcut::set(std::optional<Accelerator> shortcut) {
  if (shortcut == wanted_) return;
  wanted_ = std::move(shortcut);
  if (started_) apply();
}

void GlobalShortcut::setSuspended(bool suspended) {
  if (suspended == suspended_) return;
  suspended_ = suspended;
  if (started_) apply();
}

// Brings the backend in line with what is wanted and says where it stands.
void GlobalShortcut::apply() {
  if (mechanism_ == Mechanism::undecided) {
    status_.set(wanted_ ? ShortcutStatus::pending : ShortcutStatus::off);
    return;
  }
  GlobalShortcutBackend* b = backend();
  // Suspension binds nothing but keeps wanted_, so resuming binds the same combination again.
  const std::optional<Accelerator> target = suspended_ ? std::nullopt : wanted_;
  if (!b) {
    status_.set(wanted_ && !suspended_ ? ShortcutStatus::unavailable : ShortcutStatus::off);
    return;
  }
  // The same combination is skipped only while it is held. An empty target always goes on, so any
  // old binding is released and the status becomes off.
  if (target == bound_ && target) return;  // Already held; its status stands.
  // Whatever was down under the old binding will never see its release.
  gesture_.cancel();
  // The counter is bumped before the new bind, so a pending answer from the previous bind fails
  // the check in the callback below. For example, bind A as binding 1 and then B as binding 2: A's
  // late "taken" answer is dropped.
  ++binding_;
  if (bound_) {
    b->unbind();
    bound_.reset();
  }
  if (!target) {
    status_.set(ShortcutStatus::off);
    return;
  }
  bound_ = target;
  status_.set(ShortcutStatus::pending);
  std::weak_ptr<GlobalShortcut> weak = weak_from_this();
  b->bind(*target, weak, [weak, binding = binding_](BindOutcome outcome) {
    auto self = weak.lock();
    if (!self || binding != self->binding_) return;
    switch (outcome) {
      case BindOutcome::bound:
        self->status_.set(ShortcutStatus::active);
        break;
      case BindOutcome::taken:
        self->status_.set(ShortcutStatus::taken);
        break;
      case BindOutcome::failed:
        self->status_.set(ShortcutStatus::failed);
        break;
    }
  });
}

}  // namespace viri
