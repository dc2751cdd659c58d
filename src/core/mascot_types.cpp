/*
 * Maps activity states and border accents to raw names, energy levels, localisation title keys and
 * colours through constant tables indexed by each enum's underlying value. Name lookups scan the
 * ALL_ lists and compare with rawValue, so row i of a table must describe the enumerator whose
 * value is i.
 */
#include "core/mascot_types.h"

#include <cstddef>

namespace viri {

namespace {
struct StateRow {
  std::string_view raw;
  double energy;
};
// Rows follow enumerator order: index casts the enum to its row position.
constexpr StateRow STATE_ROWS[] = {{"idle", 0.18}, {"listening", 0.6}, {"thinking", 0.45}, {"speaking", 0.75}};

struct AccentRow {
  std::string_view raw;
  std::string_view title;
  RgbColor color;
};
constexpr AccentRow ACCENT_ROWS[] = {
    {"cyan", "accent.cyan", {0.0, 0.88, 1.0}},         {"violet", "accent.violet", {0.56, 0.48, 1.0}},
    {"emerald", "accent.emerald", {0.21, 0.88, 0.56}}, {"amber", "accent.amber", {0.98, 0.73, 0.25}},
    {"rose", "accent.rose", {1.0, 0.36, 0.58}},
};

constexpr std::size_t index(MascotActivityState s) {
  return static_cast<std::size_t>(s);
}
constexpr std::size_t index(BorderAccent a) {
  return static_cast<std::size_t>(a);
}
}  // namespace

std::string_view rawValue(MascotActivityState state) {
  return STATE_ROWS[index(state)].raw;
}

// Matching is exact and case-sensitive; an unknown or empty name gives no value.
std::optional<MascotActivityState> activityStateFromRaw(std::string_view raw) {
  for (auto s : ALL_ACTIVITY_STATES) {
    if (rawValue(s) == raw) return s;
  }
  return std::nullopt;
}

double targetEnergy(MascotActivityState state) {
  return STATE_ROWS[index(state)].energy;
}

std::string_view rawValue(BorderAccent accent) {
  return ACCENT_ROWS[index(accent)].raw;
}

// Same scan as for activity states: the first accent whose raw name equals the text wins, e.g.
// "amber" finds the amber row.
std::optional<BorderAccent> borderAccentFromRaw(std::string_view raw) {
  for (auto a : ALL_BORDER_ACCENTS) {
    if (rawValue(a) == raw) return a;
  }
  return std::nullopt;
}

std::string_view titleKey(BorderAccent accent) {
  return ACCENT_ROWS[index(accent)].title;
}
RgbColor color(BorderAccent accent) {
  return ACCENT_ROWS[index(accent)].color;
}

}  // namespace viri
