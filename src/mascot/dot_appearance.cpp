// The Dot appearance and the mascot's identity.
#include "app/real_store.h"
#include "core/text_util.h"

namespace viri {

std::string RealVirirodadStore::mascotKey() const {
  return config->selectedAssistantId == "ravo" ? config->selectedDotMascot : config->selectedAssistantId;
}

std::string RealVirirodadStore::defaultMascotName() const {
  return config->selectedAssistantId == "ravo" ? config->dotAgentName : currentAssistant().name;
}

std::string RealVirirodadStore::mascotName() const {
  if (config->mascotNames) {
    if (auto it = config->mascotNames->find(mascotKey()); it != config->mascotNames->end()) {
      if (auto name = trimWhitespace(it->second); !name.empty()) return name;
    }
  }
  return defaultMascotName();
}

void RealVirirodadStore::setBorderAccent(BorderAccent /*accent*/) {}
void RealVirirodadStore::applyDotAppearanceInWebSession(const std::optional<std::string>& /*mascotName*/,
                                                        const std::optional<std::string>& /*colorName*/) {}
void RealVirirodadStore::selectOfficialDotMascot(const std::string& /*name*/) {}
void RealVirirodadStore::selectOfficialDotColor(const std::string& /*name*/) {}
void RealVirirodadStore::setMascotName(const std::string& /*name*/) {}
void RealVirirodadStore::saveDotMascotBase64ToDisk(const std::string& /*dataUrl*/) {}
void RealVirirodadStore::loadSavedDotMascotImageFromDisk() {}

}  // namespace viri
