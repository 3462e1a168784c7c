// The built bridge's debug WebSocket server, watched and driven by loopback clients.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "bridge_process.hpp"
#include "ws_test_client.hpp"
#include "ws_test_server.hpp"

namespace tabferry::testing {
namespace {

using namespace std::chrono_literals;

struct DebugServerTest : ::testing::Test {
  WsTestServer app, trelvo, media;
  std::uint16_t port = free_port();
  std::unique_ptr<BridgeProcess> bridge;

  void start(std::map<std::string, std::string> extra = {{"SIDE_CAR_DEBUG_WS", "1"}}) {
    std::map<std::string, std::string> env = {{"APP_WS", app.url()},
                                              {"TRELVO_WS", trelvo.url()},
                                              {"MEDIA_WS", media.url()},
                                              {"DEBUG_WS_PORT", std::to_string(port)}};
    for (auto& [k, v] : extra) env[k] = v;
    bridge = std::make_unique<BridgeProcess>(env);
    ASSERT_TRUE(bridge->wait_frames([](auto& f) { return count_type(f, "presence.status") >= 3; }));
    ASSERT_TRUE(app.wait_received(1));
  }
  void finish() {
    bridge->close_input();
    EXPECT_EQ(bridge->wait_exit(), 0);
  }
};

TEST_F(DebugServerTest, MirrorsTrafficAndInjectsTextsIntoTheAppLink) {
  start();
  auto a = WsTestClient::connect_when_up(port);
  auto b = WsTestClient::connect_when_up(port);
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(a->sync("hello a") && b->sync("hello b"));
  ASSERT_TRUE(app.wait_received(3));

  // A client's text reaches every client, itself included, and the "app" endpoint,
  // unparsed. (The app link mirrors what it writes as well, so it comes again later.)
  a->send_text("not json {");
  EXPECT_TRUE(a->read_until("not json {"));
  EXPECT_TRUE(b->read_until("not json {"));
  ASSERT_TRUE(app.wait_received(4));
  EXPECT_EQ(app.received(0).at(3), "not json {");

  // What the extension sends is mirrored.
  bridge->send(R"({"type":"tabs.hello"})");
  EXPECT_TRUE(b->read_until(R"({"type":"tabs.hello"})"));
  ASSERT_TRUE(app.wait_received(5));

  // Frames that are not texts are reported to every client, and go nowhere else.
  struct Case {
    std::function<void()> send;
    std::string report;
  } cases[] = {
      {[&] { a->send_binary("12345"); }, R"({"payload":{"bytes":5},"type":"debug.binary","v":1})"},
      {[&] { a->ping("abc"); }, R"({"payload":{"bytes":3},"type":"debug.ping","v":1})"},
      {[&] { a->send_binary(""); }, R"({"payload":{"bytes":0},"type":"debug.binary","v":1})"},
  };
  for (const auto& c : cases) {
    c.send();
    EXPECT_TRUE(a->read_until(c.report)) << c.report;
    EXPECT_TRUE(b->read_until(c.report)) << c.report;
  }
  EXPECT_EQ(a->pongs(), std::vector<std::string>{"abc"});

  // A close is reported to the others, and the sender is let go.
  a->close(1000, "bye");
  EXPECT_TRUE(
      b->read_until(R"({"payload":{"code":1000,"reason":"bye"},"type":"debug.close","v":1})"));
  bridge->send(R"({"type":"after"})");
  EXPECT_TRUE(b->read_until(R"({"type":"after"})"));
  ASSERT_TRUE(app.wait_received(6));
  // Presence, the two greetings, the text, tabs.hello, after: nothing of the other frames.
  EXPECT_EQ(app.all_received().size(), 6u);
  finish();
}

TEST_F(DebugServerTest, RefusesHandshakesThatCarryAnOriginAndKeepsServing) {
  start();
  ASSERT_TRUE(WsTestClient::connect_when_up(port));
  for (const auto* origin : {"https://example.com", "null", "chrome-extension://abc"}) {
    std::string error;
    EXPECT_FALSE(WsTestClient::connect(port, {{"Origin", origin}}, &error)) << origin;
    EXPECT_NE(error, "") << origin;
  }
  auto plain = WsTestClient::connect(port, {});
  ASSERT_TRUE(plain);
  ASSERT_TRUE(plain->sync("hello"));
  bridge->send(R"({"type":"x"})");
  EXPECT_TRUE(plain->read_until(R"({"type":"x"})"));
  EXPECT_TRUE(bridge->wait_log(
      "INFO   [sidecar] debug ws refused a handshake that carried an Origin header"));
  finish();
}

TEST_F(DebugServerTest, ARequestThatIsNoUpgradeEndsTheServerButNotItsClients) {
  start();
  auto a = WsTestClient::connect_when_up(port);
  ASSERT_TRUE(a);
  ASSERT_TRUE(a->sync("hello"));
  EXPECT_NE(raw_exchange(port, "GET / HTTP/1.1\r\nHost: x\r\n\r\n").find("HTTP/1.1 4"),
            std::string::npos);
  ASSERT_TRUE(bridge->wait_log("INFO   [sidecar] debug ws failed: "));
  std::string error;
  EXPECT_FALSE(WsTestClient::connect(port, {}, &error));
  bridge->send(R"({"type":"still"})");
  EXPECT_TRUE(a->read_until(R"({"type":"still"})"));
  finish();
}

TEST_F(DebugServerTest, ATakenPortIsLoggedAndTheBridgeRunsOn) {
  boost::asio::io_context ioc;
  boost::asio::ip::tcp::acceptor taken(ioc, {boost::asio::ip::make_address_v4("127.0.0.1"), port});
  start();
  EXPECT_TRUE(bridge->wait_log("INFO   [sidecar] debug ws failed: binding debug ws on 127.0.0.1:" +
                               std::to_string(port) + ": Address already in use\n"));
  bridge->send(R"({"type":"browser.name"})");
  EXPECT_TRUE(bridge->wait_frames([](auto& f) { return count_type(f, "browser.name") == 1; }));
  finish();
}

TEST_F(DebugServerTest, StartsOnlyWhenSwitchedOnExactly) {
  struct Case {
    const char* value;
    bool up;
  } cases[] = {{"1", true}, {"true", false}, {"01", false}, {" 1", false}, {"", false}};
  for (const auto& c : cases) {
    port = free_port();
    start({{"SIDE_CAR_DEBUG_WS", c.value}});
    // Start-up is done once the links announced themselves: the server would be up.
    EXPECT_EQ(WsTestClient::connect(port, {}) != nullptr, c.up) << c.value;
    finish();
  }
}

}  // namespace
}  // namespace tabferry::testing
