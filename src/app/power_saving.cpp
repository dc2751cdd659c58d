// Resting the hidden web session when it is idle, and waking it on demand.
#include "app/real_store.h"

namespace viri {

void RealVirirodadStore::restWebSessionIfIdle() {}
void RealVirirodadStore::wakeWebSession() {}

}  // namespace viri
