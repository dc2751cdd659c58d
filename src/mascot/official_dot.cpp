/*
 * Keeps the three name lists in function-local statics, built once on first call, so each accessor
 * returns a reference that stays valid for the rest of the program.
 */
#include "mascot/official_dot.h"

namespace viri {

const std::vector<std::string>& OFFICIAL_DOT_CHARACTERS() {
  static const std::vector<std::string> names = {"Alfred", "Felipe", "Jojo", "Todd", "Iris", "Thelma", "Josh", "Iggy"};
  return names;
}

const std::vector<std::string>& OFFICIAL_DOT_PETS() {
  static const std::vector<std::string> names = {"Codex", "Dewey",  "Fireball", "Hoots",      "Rocky",
                                                 "Seedy", "Stacky", "BSOD",     "Null Signal"};
  return names;
}

const std::vector<std::string>& OFFICIAL_DOT_COLORS() {
  static const std::vector<std::string> names = {"Cyan",  "Blue",   "Violet", "Orchid", "Pink",
                                                 "Coral", "Yellow", "Lime",   "Teal",   "Gray"};
  return names;
}

}  // namespace viri
