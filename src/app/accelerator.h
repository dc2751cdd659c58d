// Key combinations as the configuration stores them, in the toolkit's accelerator
// syntax ("<Control><Alt>space"): modifiers in angle brackets, then the key's name.
// Parsing, writing and the lenient reading of the global shortcut setting, where a
// missing or unreadable value means the default and an empty one means none.
// Pure: whether a key name exists on this keyboard is for the platform to say.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace viri {

inline constexpr std::string_view DEFAULT_GLOBAL_SHORTCUT = "<Control><Alt>space";

enum ShortcutModifier : unsigned {
  MODIFIER_CONTROL = 1U << 0U,
  MODIFIER_ALT = 1U << 1U,
  MODIFIER_SHIFT = 1U << 2U,
  MODIFIER_SUPER = 1U << 3U,
};

struct Accelerator {
  unsigned modifiers = 0;  // ShortcutModifier bits.
  std::string key;         // The key's name, as X11 and GDK name it ("space", "F12", "k").

  bool operator==(const Accelerator&) const = default;
};

// No value when the text is not a combination this program can take as a global
// shortcut: unknown modifiers, no key, a modifier key as the key, or a key without
// Control, Alt or Super (which would take that key from every program), function
// keys excepted.
std::optional<Accelerator> parseAccelerator(std::string_view text);
// The canonical text of a combination: "<Control><Alt><Shift><Super>key".
std::string formatAccelerator(const Accelerator& accelerator);
// The same combination as the desktop portal's shortcuts name a trigger:
// modifiers CTRL, ALT, SHIFT, LOGO and the key, joined by "+" ("CTRL+ALT+space").
std::string portalTrigger(const Accelerator& accelerator);
// Whether a combination may be a global shortcut (see parseAccelerator).
bool acceptableGlobalShortcut(const Accelerator& accelerator);

// The shortcut the configuration asks for; no value means no shortcut. No stored
// value or an unreadable one gives the default, an empty string none.
std::optional<Accelerator> configuredShortcut(const std::optional<std::string>& stored);

}  // namespace viri
