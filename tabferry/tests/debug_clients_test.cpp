/*
 * Checks that a broadcast with no clients is harmless. A closed client still counts toward size()
 * until the next broadcast removes it, and open clients receive every broadcast in order.
 */
#include "debug_clients.hpp"

#include <gtest/gtest.h>

namespace tabferry {
namespace {

TEST(DebugClientsList, BroadcastSkipsAndDropsEndedClients) {
  DebugClients d;
  d.broadcast("before anyone");
  auto first = d.register_client();
  auto second = d.register_client();
  auto third = d.register_client();
  second.close();
  EXPECT_EQ(d.size(), 3u);
  d.broadcast("x");
  EXPECT_EQ(d.size(), 2u);
  d.broadcast("y");
  EXPECT_EQ(first.try_receive(), "x");
  EXPECT_EQ(first.try_receive(), "y");
  EXPECT_EQ(third.try_receive(), "x");
  EXPECT_EQ(third.try_receive(), "y");
  EXPECT_EQ(third.try_receive(), std::nullopt);
}

}  // namespace
}  // namespace tabferry
