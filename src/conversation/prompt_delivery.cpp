// Carrying a prompt from the user into the assistant's own composer.
#include "app/real_store.h"

namespace viri {

void RealVirirodadStore::onMascotTap() {}
void RealVirirodadStore::sendPromptToRealWebSession(const std::string& /*prompt*/) {}

}  // namespace viri
