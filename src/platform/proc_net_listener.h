// Reads who listens on a loopback port from this network namespace's socket
// tables in /proc/net. Blocking, but /proc answers from memory at once.
#pragma once

#include <cstdint>

#include "conversation/loopback_listener.h"

namespace viri {

PortListener readLoopbackListener(std::uint16_t port);

}  // namespace viri
