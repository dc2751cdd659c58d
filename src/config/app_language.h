// The languages the program speaks, in the order shown in pickers.
#pragma once

#include <string>
#include <vector>

namespace viri {

struct AppLanguage {
  std::string code;
  std::string nativeName;
  std::vector<std::string> speechLocales;
};

// Built on first use; process entry touches it first of all the tables.
const std::vector<AppLanguage>& APP_LANGUAGES();

}  // namespace viri
