/*
 * Tests for reading the kernel's TCP socket table. Single lines of /proc/net/tcp and tcp6 are
 * parsed into local and remote ends, a listening flag and an owner uid. tcp_socket_owner searches
 * a whole table text for the line whose two ends both match. The text writes addresses as
 * little-endian hex words and ports as plain hex numbers, so expectations are built in host order
 * with v4 for comparison.
 */
#include "velmora/tcp_table.hpp"

#include <gtest/gtest.h>

namespace {

using velmora::Ipv4End;
using velmora::TcpEnd;

constexpr std::uint32_t kLoopback = 0x7F000001;

TcpEnd v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d, std::uint16_t port) {
  // a is shifted into the top byte, so v4(127, 0, 0, 1, p) carries the same address as kLoopback.
  return TcpEnd::from_ipv4({static_cast<std::uint32_t>(a << 24 | b << 16 | c << 8 | d), port});
}

// A listening socket on 17348 (0x43C4) of user 1000, a client on 50000 (0xC350) of user
// 1001 with the server's accepted end, a client of user 1002 through an IPv6 socket, one
// over ::1, and a line cut short.
constexpr std::string_view kTable =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
    "timeout inode\n"
    "   0: 0100007F:43C4 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000    "
    "    0 31337 1 0000000000000000 100 0 0 10 0\n"
    "   1: 0100007F:C350 0100007F:43C4 01 00000000:00000000 00:00000000 00000000  1001    "
    "    0 31338 1 0000000000000000 20 4 30 10 -1\n"
    "   2: 0100007F:43C4 0100007F:C350 01 00000000:00000000 00:00000000 00000000  1000    "
    "    0 31339 1 0000000000000000 20 4 30 10 -1\n"
    "   3: 0200007F:C352 0100007F:43C4 01 00000000:00000000 00:00000000 00000000  1003    "
    "    0 31340 1 0000000000000000 20 4 30 10 -1\n"
    "   0: 0000000000000000FFFF00000100007F:C351 0000000000000000FFFF00000100007F:43C4 01 "
    "00000000:00000000 00:00000000 00000000  1002        0 31341 1\n"
    "   1: 00000000000000000000000001000000:C353 00000000000000000000000001000000:43C4 01 "
    "00000000:00000000 00:00000000 00000000  1004        0 31342 1\n"
    "   4: 0100007F:C354 0100007F:43C4 01 00000000:00000000 00:00000000 00000000\n";

// A match needs both ends, so the same port pair swapped finds nothing. A listening socket is
// found with a remote of {0, 0}. An IPv4-mapped tcp6 line is matched by its IPv4 ends. A line that
// stops before its uid gives nullopt even though its ends match.
TEST(TcpTable, OwnerOfTheSocketWithBothEnds) {
  const struct {
    const char* what;
    Ipv4End local;
    Ipv4End remote;
    std::optional<std::uint32_t> want;
  } cases[] = {
      {"the client's end", {kLoopback, 50000}, {kLoopback, 17348}, 1001u},
      {"the server's accepted end", {kLoopback, 17348}, {kLoopback, 50000}, 1000u},
      {"the listening socket", {kLoopback, 17348}, {0, 0}, 1000u},
      {"another loopback address", {0x7F000002, 50002}, {kLoopback, 17348}, 1003u},
      {"an IPv4-mapped IPv6 socket", {kLoopback, 50001}, {kLoopback, 17348}, 1002u},
      {"no such connection", {kLoopback, 50005}, {kLoopback, 17348}, std::nullopt},
      {"the ports the other way round", {kLoopback, 17348}, {kLoopback, 50001}, std::nullopt},
      {"a line without its uid", {kLoopback, 50004}, {kLoopback, 17348}, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(velmora::tcp_socket_owner(kTable, c.local, c.remote), c.want) << c.what;
  // An empty table has no lines and gives nullopt.
  EXPECT_EQ(velmora::tcp_socket_owner("", {kLoopback, 1}, {kLoopback, 2}), std::nullopt);
}

TEST(TcpTable, ReadsLinesOfTheKernelsTable) {
  // Lines as /proc/net/tcp and tcp6 print them (little-endian words, hex ports).
  const auto listen = velmora::parse_proc_net_tcp_line(
      "   0: 0100007F:43A4 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 "
      "5285 1 0000000000000000 100 0 0 10 0");
  ASSERT_TRUE(listen);
  // 0x43A4 is 17316 in decimal, so the port field is read as hex.
  EXPECT_EQ(listen->local, v4(127, 0, 0, 1, 17316));
  // State 0A marks a listening socket; the 01 on the next line does not.
  EXPECT_TRUE(listen->listening);
  EXPECT_EQ(listen->owner, 1000u);

  const auto est = velmora::parse_proc_net_tcp_line(
      "  12: 0100007F:43A4 0100007F:D2F0 01 00000000:00000000 00:00000000 00000000 65534        0 "
      "9 1 0000000000000000 20 4 30 10 -1");
  ASSERT_TRUE(est);
  EXPECT_FALSE(est->listening);
  EXPECT_EQ(est->remote, v4(127, 0, 0, 1, 0xD2F0));
  EXPECT_EQ(est->owner, 65534u);

  const auto six = velmora::parse_proc_net_tcp_line(
      "   1: 00000000000000000000000001000000:1F90 00000000000000000000000000000000:0000 0A "
      "00000000:00000000 00:00000000 00000000     7        0 77 1 0000000000000000 100 0 0 10 0");
  ASSERT_TRUE(six);
  TcpEnd loop6;
  // The kernel's four little-endian words put the final 1 of ::1 in the last byte. address holds
  // bytes in network order, so only byte 15 is set. 0x1F90 is port 8080.
  loop6.address[15] = 1;
  loop6.port = 8080;
  EXPECT_EQ(six->local, loop6);

  const auto mapped = velmora::parse_proc_net_tcp_line(
      "   2: 0000000000000000FFFF00000100007F:1F90 0000000000000000FFFF00000100007F:C000 01 "
      "00000000:00000000 00:00000000 00000000     7        0 78 1 0000000000000000 20 4 30 10 -1");
  ASSERT_TRUE(mapped);
  // An IPv4-mapped address compares equal to the end built from the plain IPv4 address.
  EXPECT_EQ(mapped->local, v4(127, 0, 0, 1, 8080));

  // These are refused: the header line, an empty line, an address without its port, and a uid that
  // is not a number.
  for (const char* bad :
       {"  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid", "",
        "   3: 0100007F 00000000:0000 0A 00000000:00000000 00:00000000 00000000 1",
        "   4: 0100007F:43A4 00000000:0000 0A 00000000:00000000 00:00000000 00000000 x1"}) {
    EXPECT_FALSE(velmora::parse_proc_net_tcp_line(bad)) << bad;
  }
}

}  // namespace
