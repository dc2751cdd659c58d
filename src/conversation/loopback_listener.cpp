/*
 * Decides who listens on a loopback TCP port from the text of the kernel's IPv4 and IPv6 socket
 * tables. Each row counts when it is in the listening state on the port and bound to loopback or
 * to the any-address; its owner uid is then compared with the caller's. A missing IPv4 table or
 * any malformed row gives unknown, and no counting row gives none. The verdict is ours only when
 * every counting row in both tables belongs to the uid; otherwise it is other.
 */
#include "conversation/loopback_listener.h"

#include <array>
#include <charconv>
#include <cstring>
#include <vector>

namespace viri {
namespace {

// The kernel's state number of a listening socket.
constexpr unsigned LISTEN_STATE = 0x0A;

// Splits on runs of spaces and tabs, so leading, trailing and repeated blanks yield no empty
// fields.
std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

template <class T>
bool parseNumber(std::string_view text, T& value, int base) {
  // The whole text must be a number: an empty field, or one like "1069x", fails instead of
  // yielding its prefix.
  if (text.empty()) return false;
  const auto [ptr, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return error == std::errc() && ptr == text.data() + text.size();
}

// The table prints each 32-bit word of the address as the number the word's bytes
// make in this machine's byte order, so copying the number back gives the bytes.
template <std::size_t N>
bool parseAddress(std::string_view hex, std::array<unsigned char, N>& bytes) {
  static_assert(N % 4 == 0);
  // Exactly two hex digits per byte: 8 for IPv4, 32 for IPv6. Example on a little-endian machine:
  // "0100007F" parses to 0x0100007F, whose bytes in memory are 7F 00 00 01, which is 127.0.0.1.
  if (hex.size() != N * 2) return false;
  for (std::size_t word = 0; word < N / 4; ++word) {
    std::uint32_t value = 0;
    if (!parseNumber(hex.substr(word * 8, 8), value, 16)) return false;
    std::memcpy(bytes.data() + word * 4, &value, 4);
  }
  return true;
}

bool takesLoopbackV4(const std::array<unsigned char, 4>& a) {
  return a == std::array<unsigned char, 4>{127, 0, 0, 1} || a == std::array<unsigned char, 4>{0, 0, 0, 0};
}

bool takesLoopbackV6(const std::array<unsigned char, 16>& a) {
  static constexpr std::array<unsigned char, 16> ANY{};
  static constexpr std::array<unsigned char, 16> MAPPED_LOOPBACK{0, 0, 0,    0,    0,   0, 0, 0,
                                                                 0, 0, 0xff, 0xff, 127, 0, 0, 1};
  static constexpr std::array<unsigned char, 16> MAPPED_ANY{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0, 0, 0, 0};
  return a == ANY || a == MAPPED_LOOPBACK || a == MAPPED_ANY;
}

struct TableVerdict {
  bool readable = true;
  bool anyListener = false;
  bool allOurs = true;
};

// Rows are "sl: local rem st tx:rx tr:when retrnsmt uid timeout inode ...".
template <std::size_t N>
TableVerdict judgeTable(std::string_view text, std::uint16_t port, std::uint32_t uid,
                        bool (*takesLoopback)(const std::array<unsigned char, N>&)) {
  TableVerdict verdict;
  // The kernel always prints the header line; a table without one was not read whole.
  if (text.find("local_address") == std::string_view::npos) {
    verdict.readable = false;
    return verdict;
  }
  bool header = true;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const auto line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (header) {
      header = false;
      continue;
    }
    const auto f = fields(line);
    if (f.empty()) continue;
    std::uint32_t owner = 0;
    unsigned state = 0;
    std::uint16_t localPort = 0;
    std::array<unsigned char, N> address{};
    // Example: a local field "0100007F:1069" splits at the colon into the address and port 0x1069,
    // which is 4201.
    const auto colon = f.size() > 1 ? f[1].find(':') : std::string_view::npos;
    if (f.size() < 8 || colon == std::string_view::npos || !parseAddress(f[1].substr(0, colon), address) ||
        !parseNumber(f[1].substr(colon + 1), localPort, 16) || !parseNumber(f[3], state, 16) ||
        !parseNumber(f[7], owner, 10)) {
      // A single bad row makes the whole table unreadable, so a half-parsed table never yields
      // none.
      verdict.readable = false;
      return verdict;
    }
    if (state != LISTEN_STATE || localPort != port || !takesLoopback(address)) continue;
    verdict.anyListener = true;
    if (owner != uid) verdict.allOurs = false;
  }
  return verdict;
}

}  // namespace

PortListener judgeLoopbackListener(std::optional<std::string_view> tcp, std::optional<std::string_view> tcp6,
                                   std::uint16_t port, std::uint32_t uid) {
  if (!tcp) return PortListener::unknown;
  const auto v4 = judgeTable<4>(*tcp, port, uid, takesLoopbackV4);
  // With no IPv6 table the default verdict is readable, has no listener and is all ours, so it
  // never changes the IPv4 result.
  const auto v6 = tcp6 ? judgeTable<16>(*tcp6, port, uid, takesLoopbackV6) : TableVerdict{};
  if (!v4.readable || !v6.readable) return PortListener::unknown;
  if (!v4.anyListener && !v6.anyListener) return PortListener::none;
  return v4.allOurs && v6.allOurs ? PortListener::ours : PortListener::other;
}

}  // namespace viri
