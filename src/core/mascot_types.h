// What the mascot is doing and the user's accent colour. Both have string raw
// values matched exactly (case-sensitive); any other text gives no value.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace viri {

enum class MascotActivityState { idle, listening, thinking, speaking };

inline constexpr std::array<MascotActivityState, 4> ALL_ACTIVITY_STATES = {
    MascotActivityState::idle, MascotActivityState::listening, MascotActivityState::thinking,
    MascotActivityState::speaking};

std::string_view rawValue(MascotActivityState state);
std::optional<MascotActivityState> activityStateFromRaw(std::string_view raw);
// The energy level the mascot's motion settles towards in this state.
double targetEnergy(MascotActivityState state);

enum class BorderAccent { cyan, violet, emerald, amber, rose };

inline constexpr std::array<BorderAccent, 5> ALL_BORDER_ACCENTS = {
    BorderAccent::cyan, BorderAccent::violet, BorderAccent::emerald, BorderAccent::amber, BorderAccent::rose};

struct RgbColor {
  double red;
  double green;
  double blue;
  bool operator==(const RgbColor&) const = default;
};

std::string_view rawValue(BorderAccent accent);
std::optional<BorderAccent> borderAccentFromRaw(std::string_view raw);
// The translation key of the accent's display name.
std::string_view titleKey(BorderAccent accent);
RgbColor color(BorderAccent accent);

// The picture of the user's agent as the web app draws it, as PNG bytes.
struct DotMascotImage {
  std::string pngBytes;
  int width = 0;
  int height = 0;
  bool operator==(const DotMascotImage&) const = default;
};

}  // namespace viri
