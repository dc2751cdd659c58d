// The developer's web-view debug log.
#include "app/real_store.h"

namespace viri {

void RealVirirodadStore::writeWebViewDebugLog(const Json& /*record*/) {}

}  // namespace viri
