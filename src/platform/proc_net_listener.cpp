#include "platform/proc_net_listener.h"

#include <unistd.h>

#include "core/file_util.h"

namespace viri {

namespace {
// A table this long is a machine with tens of thousands of sockets; beyond it the
// answer is unknown rather than a partial reading.
constexpr std::size_t MAX_TABLE_BYTES = std::size_t{32} << 20;
}  // namespace

PortListener readLoopbackListener(std::uint16_t port) {
  const auto tcp = readFileChecked("/proc/net/tcp", {MAX_TABLE_BYTES});
  const auto tcp6 = readFileChecked("/proc/net/tcp6", {MAX_TABLE_BYTES});
  if (tcp.status != ReadStatus::ok) return PortListener::unknown;
  // Without IPv6 in the kernel there is no IPv6 table and no IPv6 listener.
  if (tcp6.status != ReadStatus::ok && tcp6.status != ReadStatus::missing) return PortListener::unknown;
  return judgeLoopbackListener(
      tcp.text, tcp6.status == ReadStatus::ok ? std::optional<std::string_view>(tcp6.text) : std::nullopt, port,
      static_cast<std::uint32_t>(::geteuid()));
}

}  // namespace viri
