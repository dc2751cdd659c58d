// Keeping the local control center informed of the mascot's state.
#include "app/real_store.h"

namespace viri {

void RealVirirodadStore::syncWithControlCenterBridge() {}

}  // namespace viri
