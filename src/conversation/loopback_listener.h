// Who would receive a connection to a port on 127.0.0.1, judged from the kernel's
// socket tables (the text of /proc/net/tcp and /proc/net/tcp6). Any local user can
// bind a free port on loopback first, so messages meant for the user's own local
// programs go out only when every listener that could take them is the user's.
// Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace viri {

enum class PortListener {
  none,     // Nothing listens: a connection would be refused.
  ours,     // Every socket that could take the connection belongs to this user.
  other,    // At least one of them belongs to another user.
  unknown,  // The tables could not be read: treated like another user's.
};

// Judges the listening sockets whose address takes connections to 127.0.0.1:port:
// 127.0.0.1 and 0.0.0.0 in the IPv4 table; ::, ::ffff:127.0.0.1 and ::ffff:0.0.0.0
// in the IPv6 table (whether a socket bound to :: also takes IPv4 is not in the
// table, so it counts). `tcp6` has no value where the system has no IPv6 table. A
// row that cannot be read makes the whole answer unknown.
PortListener judgeLoopbackListener(std::optional<std::string_view> tcp, std::optional<std::string_view> tcp6,
                                   std::uint16_t port, std::uint32_t uid);

}  // namespace viri
