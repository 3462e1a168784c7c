#pragma once
// Who owns a TCP socket, read from the text of Linux's /proc/net/tcp and /proc/net/tcp6.
// Pure text work, so both programs (and their tests) use it without touching the system.

#include <cstdint>
#include <optional>
#include <string_view>

namespace velmora {

// One end of an IPv4 TCP connection; the address as a number (127.0.0.1 is 0x7F000001).
struct Ipv4End {
  std::uint32_t address = 0;
  std::uint16_t port = 0;
  bool operator==(const Ipv4End&) const = default;
};

// The user id that owns the socket whose own end is `local` and whose other end is
// `remote`, from a table in the format of /proc/net/tcp (IPv4 lines) or /proc/net/tcp6
// (IPv4-mapped lines, ::ffff:a.b.c.d); nullopt when no line has that pair. Addresses are
// read as the kernel prints them on a little-endian machine, 32-bit words in memory order.
std::optional<std::uint32_t> tcp_socket_owner(std::string_view table, Ipv4End local,
                                              Ipv4End remote);

}  // namespace velmora
