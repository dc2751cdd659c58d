// Release checks and the in-place install.
#include "app/real_store.h"

namespace viri {

void RealVirirodadStore::startUpdateChecks() {}
void RealVirirodadStore::checkForUpdates() {}
void RealVirirodadStore::installUpdate() {}

}  // namespace viri
