// Who owns an endpoint's listening socket, read from the kernel's TCP table.
#include "platform/endpoint_owner.hpp"

#include <gtest/gtest.h>

namespace tabferry {
namespace {

TcpEnd v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d, std::uint16_t port) {
  TcpEnd e;
  e.address[10] = e.address[11] = 0xff;
  e.address[12] = a;
  e.address[13] = b;
  e.address[14] = c;
  e.address[15] = d;
  e.port = port;
  return e;
}

TEST(EndpointOwner, ReadsLinesOfTheKernelsTable) {
  // Lines as /proc/net/tcp and tcp6 print them (little-endian words, hex ports).
  const auto listen = parse_proc_net_tcp_line(
      "   0: 0100007F:43A4 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 "
      "5285 1 0000000000000000 100 0 0 10 0");
  ASSERT_TRUE(listen);
  EXPECT_EQ(listen->local, v4(127, 0, 0, 1, 17316));
  EXPECT_TRUE(listen->listening);
  EXPECT_EQ(listen->owner, 1000u);

  const auto est = parse_proc_net_tcp_line(
      "  12: 0100007F:43A4 0100007F:D2F0 01 00000000:00000000 00:00000000 00000000 65534        0 "
      "9 1 0000000000000000 20 4 30 10 -1");
  ASSERT_TRUE(est);
  EXPECT_FALSE(est->listening);
  EXPECT_EQ(est->remote, v4(127, 0, 0, 1, 0xD2F0));
  EXPECT_EQ(est->owner, 65534u);

  const auto six = parse_proc_net_tcp_line(
      "   1: 00000000000000000000000001000000:1F90 00000000000000000000000000000000:0000 0A "
      "00000000:00000000 00:00000000 00000000     7        0 77 1 0000000000000000 100 0 0 10 0");
  ASSERT_TRUE(six);
  TcpEnd loop6;
  loop6.address[15] = 1;
  loop6.port = 8080;
  EXPECT_EQ(six->local, loop6);
  EXPECT_TRUE(is_loopback(six->local));

  const auto mapped = parse_proc_net_tcp_line(
      "   2: 0000000000000000FFFF00000100007F:1F90 0000000000000000FFFF00000100007F:C000 01 "
      "00000000:00000000 00:00000000 00000000     7        0 78 1 0000000000000000 20 4 30 10 -1");
  ASSERT_TRUE(mapped);
  EXPECT_EQ(mapped->local, v4(127, 0, 0, 1, 8080));

  for (const char* bad :
       {"  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid", "",
        "   3: 0100007F 00000000:0000 0A 00000000:00000000 00:00000000 00000000 1",
        "   4: 0100007F:43A4 00000000:0000 0A 00000000:00000000 00:00000000 00000000 x1"}) {
    EXPECT_FALSE(parse_proc_net_tcp_line(bad)) << bad;
  }
}

TEST(EndpointOwner, ChoosesTheAcceptedSocketThenTheListener) {
  const TcpEnd us = v4(127, 0, 0, 1, 50000);
  const TcpEnd endpoint = v4(127, 0, 0, 1, 17348);
  TcpRow accepted{endpoint, us, false, 65534};
  TcpRow our_side{us, endpoint, false, 1000};
  TcpRow listener{endpoint, {}, true, 1000};
  TcpRow wildcard_listener{v4(0, 0, 0, 0, 17348), {}, true, 65534};
  TcpRow other_port{v4(127, 0, 0, 1, 17349), {}, true, 65534};
  struct Case {
    const char* what;
    std::vector<TcpRow> rows;
    EndpointOwner expected;
  } cases[] = {
      {"accepted by another user, though we own a listener there",
       {our_side, listener, accepted},
       EndpointOwner::AnotherUser},
      {"not accepted yet: our listener", {our_side, listener}, EndpointOwner::Us},
      {"not accepted yet: another user's wildcard listener",
       {our_side, wildcard_listener},
       EndpointOwner::AnotherUser},
      {"nothing on that port", {our_side, other_port}, EndpointOwner::Unknown},
      {"empty table", {}, EndpointOwner::Unknown},
  };
  for (const auto& c : cases) {
    const auto got = owner_in_table(c.rows, us, endpoint, 1000);
    EXPECT_EQ(got.owner, c.expected) << c.what;
    if (c.expected == EndpointOwner::AnotherUser)
      EXPECT_EQ(got.detail, "the endpoint belongs to user 65534, not to us (user 1000)");
  }
}

}  // namespace
}  // namespace tabferry
