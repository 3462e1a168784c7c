/*
 * Checks parse_ws_url against a table of URLs. For each one it checks whether it is accepted and,
 * when it is, the host, port, request target and Host header it yields.
 */
#include "ws_url.hpp"

#include <gtest/gtest.h>

namespace tabferry {
namespace {

TEST(WsUrl, SplitsUsableUrlsAndRefusesOthers) {
  struct Case {
    std::string url;
    bool ok;
    std::string host, port, target, host_header;
  } cases[] = {
      {"ws://127.0.0.1:17348", true, "127.0.0.1", "17348", "/", "127.0.0.1:17348"},
      {"ws://localhost", true, "localhost", "80", "/", "localhost"},
      {"ws://127.0.0.1:9/a/b?x=1#frag", true, "127.0.0.1", "9", "/a/b?x=1", "127.0.0.1:9"},
      {"ws://h?q", true, "h", "80", "/?q", "h"},
      {"WS://h:1", true, "h", "1", "/", "h:1"},
      {"ws://[::1]:8080/p", true, "::1", "8080", "/p", "[::1]:8080"},
      {"wss://127.0.0.1:1", false, "", "", "", ""},
      {"http://127.0.0.1:1", false, "", "", "", ""},
      {"", false, "", "", "", ""},
      {"ws://", false, "", "", "", ""},
      {"ws://:80", false, "", "", "", ""},
      {"ws://h:99999", false, "", "", "", ""},
      {"ws://h:8x", false, "", "", "", ""},
      {"ws://user:pw@h", false, "", "", "", ""},
      {"ws://[::1", false, "", "", "", ""},
      // Anything that would break the request line or add a header.
      {"ws://127.0.0.1:9/\r\nOrigin: http://page", false, "", "", "", ""},
      {"ws://127.0.0.1:9/a b", false, "", "", "", ""},
      {"ws://h\t:9", false, "", "", "", ""},
  };
  // ASSERT stops at the first wrong acceptance, and every check streams its URL so a failure names
  // its case.
  for (const auto& c : cases) {
    auto u = parse_ws_url(c.url);
    ASSERT_EQ(u.ok(), c.ok) << c.url;
    if (!c.ok) continue;
    EXPECT_EQ(u->host, c.host) << c.url;
    EXPECT_EQ(u->port, c.port) << c.url;
    EXPECT_EQ(u->target, c.target) << c.url;
    EXPECT_EQ(u->host_header, c.host_header) << c.url;
  }
}

}  // namespace
}  // namespace tabferry
