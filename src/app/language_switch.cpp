// The run-time language switch offered by the menus and the settings window.
#include "app/real_store.h"

namespace viri {

void RealVirirodadStore::setAppLanguage(const std::optional<std::string>& code) {
  config.mutate([&code](LocalVirirodadConfig& c) { c.appLanguage = code; });
  env_.l10n->setLanguage(code);
  voiceNote.set(std::nullopt);  // It was worded in the old language.
  saveConfigToDisk();
  probeRealSession();  // Rewrites the connection diagnostic in the new language.
}

}  // namespace viri
