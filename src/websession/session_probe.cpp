// The session probe: tells every few seconds whether a real, logged-in session of
// the selected assistant is present, and as which account.
#include "app/real_store.h"

namespace viri {

void RealVirirodadStore::probeRealSession() {}

}  // namespace viri
