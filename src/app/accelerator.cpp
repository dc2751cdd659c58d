/*
 * Parses, checks and writes key combinations in the toolkit's angle-bracket syntax.
 * parseAccelerator turns modifier names into bits through the case-insensitive MODIFIER_NAMES
 * table, keeps the key text as written, and passes the result through acceptableGlobalShortcut, so
 * every value it returns passes that check. formatAccelerator and portalTrigger write the bits
 * back in one fixed order (Control, Alt, Shift, Super), whatever order the input used.
 * configuredShortcut applies the setting's rules on top of parseAccelerator.
 */
#include "app/accelerator.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace viri {

namespace {

// The toolkit writes Control as <Primary> and accepts <Ctrl>; Mod1 and Mod4 are
// where X11 puts Alt and Super on every common keyboard map.
constexpr std::array<std::pair<std::string_view, unsigned>, 8> MODIFIER_NAMES{{
    {"control", MODIFIER_CONTROL},
    {"ctrl", MODIFIER_CONTROL},
    {"primary", MODIFIER_CONTROL},
    {"alt", MODIFIER_ALT},
    {"mod1", MODIFIER_ALT},
    {"shift", MODIFIER_SHIFT},
    {"super", MODIFIER_SUPER},
    {"mod4", MODIFIER_SUPER},
}};

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Compared in lower case, so "Shift_L" becomes "shift_l" and matches the "shift_" prefix.
bool isModifierKey(std::string_view key) {
  const std::string k = lower(key);
  for (std::string_view prefix : {"control_", "alt_", "shift_", "super_", "meta_", "hyper_", "iso_level3_"}) {
    if (k.starts_with(prefix)) return true;
  }
  return k == "caps_lock" || k == "num_lock" || k == "scroll_lock" || k == "shift_lock";
}

// Takes "F" or "f" and one or two digits in 1..35: "F05" gives 5, while "F0", "F36" and "F123" are
// rejected.
bool isFunctionKey(std::string_view key) {
  if (key.size() < 2 || key.size() > 3 || (key[0] != 'F' && key[0] != 'f')) return false;
  int n = 0;
  for (char c : key.substr(1)) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  return n >= 1 && n <= 35;
}

}  // namespace

bool acceptableGlobalShortcut(const Accelerator& a) {
  if (a.key.empty() || isModifierKey(a.key)) return false;
  // Shift alone is not enough, so "<Shift>k" is rejected, but a bare "F12" is accepted.
  return (a.modifiers & (MODIFIER_CONTROL | MODIFIER_ALT | MODIFIER_SUPER)) != 0 || isFunctionKey(a.key);
}

std::optional<Accelerator> parseAccelerator(std::string_view text) {
  Accelerator a;
  while (!text.empty() && text.front() == '<') {
    const auto close = text.find('>');
    if (close == std::string_view::npos) return std::nullopt;
    const std::string name = lower(text.substr(1, close - 1));
    const auto* known = std::find_if(MODIFIER_NAMES.begin(), MODIFIER_NAMES.end(),
                                     [&name](const auto& entry) { return entry.first == name; });
    if (known == MODIFIER_NAMES.end()) return std::nullopt;
    // Bits are ORed together, so a repeated modifier such as "<Ctrl><Control>k" gives the same
    // value as "<Control>k".
    a.modifiers |= known->second;
    text.remove_prefix(close + 1);
  }
  // Key names are letters, digits and underscores ("KP_Add", "F12", "space").
  const bool plainName =
      std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isalnum(c) != 0 || c == '_'; });
  // "<Control>" with nothing after it leaves the text empty and is rejected here.
  if (text.empty() || !plainName) return std::nullopt;
  a.key = std::string(text);
  if (!acceptableGlobalShortcut(a)) return std::nullopt;
  return a;
}

// "<alt><ctrl>space" parses and comes back as "<Control><Alt>space".
std::string formatAccelerator(const Accelerator& a) {
  std::string out;
  if ((a.modifiers & MODIFIER_CONTROL) != 0) out += "<Control>";
  if ((a.modifiers & MODIFIER_ALT) != 0) out += "<Alt>";
  if ((a.modifiers & MODIFIER_SHIFT) != 0) out += "<Shift>";
  if ((a.modifiers & MODIFIER_SUPER) != 0) out += "<Super>";
  return out + a.key;
}

std::string portalTrigger(const Accelerator& a) {
  std::string out;
  if ((a.modifiers & MODIFIER_CONTROL) != 0) out += "CTRL+";
  if ((a.modifiers & MODIFIER_ALT) != 0) out += "ALT+";
  if ((a.modifiers & MODIFIER_SHIFT) != 0) out += "SHIFT+";
  if ((a.modifiers & MODIFIER_SUPER) != 0) out += "LOGO+";
  return out + a.key;
}

std::optional<Accelerator> configuredShortcut(const std::optional<std::string>& stored) {
  // An empty string means no shortcut; any other text that fails to parse falls through to the
  // default.
  if (stored && stored->empty()) return std::nullopt;
  if (stored) {
    if (auto parsed = parseAccelerator(*stored)) return parsed;
  }
  return parseAccelerator(DEFAULT_GLOBAL_SHORTCUT);
}

}  // namespace viri
