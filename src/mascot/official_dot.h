// The Dot web application's official mascot characters, pets and colours, in the
// order they are offered. Each name is also the exact aria-label of its button in
// that application's customisation dialog.
#pragma once

#include <string>
#include <vector>

namespace viri {

const std::vector<std::string>& OFFICIAL_DOT_CHARACTERS();
const std::vector<std::string>& OFFICIAL_DOT_PETS();
const std::vector<std::string>& OFFICIAL_DOT_COLORS();

}  // namespace viri
