// Push-to-talk, still to be built on the speech components.
#include "app/real_store.h"

namespace viri {

void RealVirirodadStore::startPushToTalk() {}
void RealVirirodadStore::stopPushToTalk() {}

}  // namespace viri
