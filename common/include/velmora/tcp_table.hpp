#pragma once
// The system's TCP table: who owns each socket. The rows' shape is the same everywhere;
// the text of Linux's /proc/net/tcp and /proc/net/tcp6 is read in one place, the Linux
// platform folder (common/src/platform/linux/tcp_table.cpp), for both programs.

#include <array>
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

// One end of a TCP connection of either family. IPv4 addresses are kept as IPv4-mapped
// IPv6 ones (::ffff:a.b.c.d), so that a socket of either family compares alike.
struct TcpEnd {
  std::array<std::uint8_t, 16> address{};
  std::uint16_t port = 0;
  bool operator==(const TcpEnd&) const = default;

  static TcpEnd from_ipv4(Ipv4End end) {
    TcpEnd out;
    out.address[10] = out.address[11] = 0xff;
    for (int i = 0; i < 4; ++i)
      out.address[12 + i] = static_cast<std::uint8_t>(end.address >> (24 - 8 * i));
    out.port = end.port;
    return out;
  }
};

// One row of the system's TCP table.
struct TcpRow {
  TcpEnd local;
  TcpEnd remote;
  bool listening = false;
  std::uint32_t owner = 0;  // the owning user's id
};

// Linux only. One line of the kernel's table text (/proc/net/tcp or /proc/net/tcp6);
// nothing for the heading or a line that does not read. Addresses are read as the kernel
// prints them on a little-endian machine, 32-bit words in memory order.
std::optional<TcpRow> parse_proc_net_tcp_line(std::string_view line);

// Linux only. The user id that owns the socket whose own end is `local` and whose other
// end is `remote`, from a table in the format of /proc/net/tcp (IPv4 lines) or
// /proc/net/tcp6 (IPv4-mapped lines); nullopt when no line has that pair.
std::optional<std::uint32_t> tcp_socket_owner(std::string_view table, Ipv4End local,
                                              Ipv4End remote);

}  // namespace velmora
