/*
 * Checks each message builder against one exact JSON text. The texts are compact, sort keys at
 * every level and carry version 1 under "v". Strings are escaped, as with the quote and newline
 * case. A missing close code or an empty reason becomes null. error_binary is expected in v, type,
 * payload order instead of sorted order.
 */
#include "messages.hpp"

#include <gtest/gtest.h>

namespace tabferry {
namespace {

TEST(Messages, ComposedTextsAreCompactWithSortedKeys) {
  struct Case {
    std::string got;
    std::string expected;
  } cases[] = {
      {presence_status("Chrome", "1700000000123-4711", 1700000000999),
       R"({"payload":{"browser":"Chrome","connectionId":"1700000000123-4711","sidecar":"online","timestamp":1700000000999},"type":"presence.status","v":1})"},
      {presence_status("say \"hi\"\n", "1-2", 0),
       R"({"payload":{"browser":"say \"hi\"\n","connectionId":"1-2","sidecar":"online","timestamp":0},"type":"presence.status","v":1})"},
      {browser_name_answer("Edge"),
       R"({"payload":{"browser":"Edge"},"type":"browser.name","v":1})"},
      {debug_bytes("ping", 3), R"({"payload":{"bytes":3},"type":"debug.ping","v":1})"},
      {debug_bytes("pong", 0), R"({"payload":{"bytes":0},"type":"debug.pong","v":1})"},
      {debug_close(std::nullopt, ""),
       R"({"payload":{"code":null,"reason":null},"type":"debug.close","v":1})"},
      {debug_close(1000, ""),
       R"({"payload":{"code":1000,"reason":null},"type":"debug.close","v":1})"},
      {debug_close(1000, "bye"),
       R"({"payload":{"code":1000,"reason":"bye"},"type":"debug.close","v":1})"},
      {error_binary(5), R"({"v":1,"type":"error.binary","payload":{"bytes":5}})"},
  };
  // Compared as whole strings, so key order, spacing and escapes all count.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
}

}  // namespace
}  // namespace tabferry
