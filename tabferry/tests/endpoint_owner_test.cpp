// Who owns an endpoint's listening socket, chosen among the rows of the system's TCP table.
#include "platform/endpoint_owner.hpp"

#include <gtest/gtest.h>

namespace tabferry {
namespace {

// Builds an IPv4-mapped IPv6 end: bytes 10 and 11 are set to 0xff and the four octets go in bytes
// 12 to 15, other bytes keeping TcpEnd's defaults.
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

TEST(EndpointOwner, LoopbackIsIpv4sWholeRangeAndIpv6sOneAddress) {
  TcpEnd loop6;
  loop6.address[15] = 1;
  // Differs from loop6 only in the last byte.
  TcpEnd other6;
  other6.address[15] = 2;
  EXPECT_TRUE(is_loopback(v4(127, 0, 0, 1, 1)));
  EXPECT_TRUE(is_loopback(v4(127, 1, 2, 3, 1)));
  EXPECT_TRUE(is_loopback(loop6));
  EXPECT_FALSE(is_loopback(v4(10, 0, 0, 1, 1)));
  EXPECT_FALSE(is_loopback(other6));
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
    if (c.expected == EndpointOwner::AnotherUser) {
      // Both user ids appear in the detail, the endpoint's owner first.
      EXPECT_EQ(got.detail, "the endpoint belongs to user 65534, not to us (user 1000)");
    }
  }
}

}  // namespace
}  // namespace tabferry
