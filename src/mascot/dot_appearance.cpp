// The Dot appearance and the mascot's identity.
#include "app/real_store.h"

namespace viri {

void RealVirirodadStore::setBorderAccent(BorderAccent /*accent*/) {}
void RealVirirodadStore::applyDotAppearanceInWebSession(const std::optional<std::string>& /*mascotName*/,
                                                        const std::optional<std::string>& /*colorName*/) {}
void RealVirirodadStore::selectOfficialDotMascot(const std::string& /*name*/) {}
void RealVirirodadStore::selectOfficialDotColor(const std::string& /*name*/) {}
void RealVirirodadStore::setMascotName(const std::string& /*name*/) {}
void RealVirirodadStore::saveDotMascotBase64ToDisk(const std::string& /*dataUrl*/) {}
void RealVirirodadStore::loadSavedDotMascotImageFromDisk() {}

}  // namespace viri
