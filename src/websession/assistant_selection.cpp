// Switching between assistants.
#include "app/real_store.h"

namespace viri {

void RealVirirodadStore::selectAssistant(const std::string& /*id*/) {}
void RealVirirodadStore::confirmAndSelectAssistant(const std::string& /*id*/) {}

}  // namespace viri
