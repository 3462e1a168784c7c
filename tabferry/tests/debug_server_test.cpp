// The debug server in-process, with an app inbox the test drains itself.
#include "debug_server.hpp"

#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <thread>

#include "velmora/testing.hpp"
#include "ws_test_client.hpp"

namespace tabferry {
namespace {

using testing::WsTestClient;

// Runs a real DebugServer on a loopback port, driven by two threads that run one io_context. Texts
// from clients go into a channel of capacity 8, and the test reads them itself through app.second.
struct DebugServerFixture : ::testing::Test {
  boost::asio::io_context ioc;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work =
      boost::asio::make_work_guard(ioc);
  std::vector<std::thread> threads;
  std::shared_ptr<DebugClients> debug = std::make_shared<DebugClients>();
  std::pair<velmora::Sender<std::string>, velmora::Receiver<std::string>> app =
      velmora::channel<std::string>(8);
  std::uint16_t port = testing::free_port();
  std::shared_ptr<DebugServer> server;
  // SetUp reads this field, so a derived fixture can change it before it calls the base SetUp.
  std::chrono::milliseconds handshake_timeout = kDebugHandshakeTimeout;

  void SetUp() override {
    server = std::make_shared<DebugServer>(ioc, port, debug, app.first, handshake_timeout);
    server->start();
    for (int i = 0; i < 2; ++i) threads.emplace_back([this] { ioc.run(); });
  }
  // The order matters here. The work guard keeps run() alive while idle, so it is reset and the
  // context stopped before joining; otherwise the joins would hang.
  void TearDown() override {
    server->stop();
    work.reset();
    ioc.stop();
    for (auto& t : threads) t.join();
  }
};

// Three hundred texts against an inbox of 8 means the server must wait for space rather than drop
// texts. Draining with receive_blocking then proves that nothing was lost and that the order held.
TEST_F(DebugServerFixture, AFloodWaitsForTheAppInboxAndLosesNothing) {
  auto c = WsTestClient::connect_when_up(port);
  ASSERT_TRUE(c);
  constexpr int kTexts = 300;  // far more than the inbox holds
  for (int i = 0; i < kTexts; ++i) c->send_text("t" + std::to_string(i));
  std::vector<std::string> got;
  while (got.size() < kTexts) {
    auto t = app.second.receive_blocking();
    ASSERT_TRUE(t);
    got.push_back(*t);
  }
  for (int i = 0; i < kTexts; ++i) ASSERT_EQ(got[i], "t" + std::to_string(i));
  // The sender is itself a debug client, so it also gets its own texts mirrored back, and in the
  // same order the inbox saw them.
  auto echoed = c->read_texts(kTexts);
  ASSERT_EQ(echoed.size(), static_cast<std::size_t>(kTexts));
  EXPECT_EQ(echoed, got);
}

TEST_F(DebugServerFixture, AClientThatClosesButKeepsItsConnectionOpenIsLetGo) {
  namespace asio = boost::asio;
  using asio::ip::tcp;
  ASSERT_TRUE(WsTestClient::connect_when_up(port));  // up; that client leaves at once
  asio::io_context io;
  tcp::socket s(io);
  s.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
  const std::string upgrade =
      "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
  asio::write(s, asio::buffer(upgrade));
  std::string response;
  asio::read_until(s, asio::dynamic_buffer(response), "\r\n\r\n");
  ASSERT_NE(response.find(" 101 "), std::string::npos) << response;
  // The raw client must be registered before the close is sent. Otherwise the later check for
  // size() == 0 could pass without the close having been handled.
  ASSERT_TRUE(velmora::testing::wait_until([&] { return debug->size() >= 1; }));
  // A masked close frame with status 1000; the TCP connection stays open.
  const unsigned char close[] = {0x88, 0x82, 1, 2, 3, 4, 0x03 ^ 1, 0xE8 ^ 2};
  asio::write(s, asio::buffer(close));
  EXPECT_TRUE(velmora::testing::wait_until(
      [&] {
        // Ended clients leave the list only during a broadcast, so each poll broadcasts once
        // before it checks the size.
        debug->broadcast("x");
        return debug->size() == 0;
      },
      std::chrono::seconds(3)));
}

// The reports follow the close frame as sent. An empty reason is reported as null, and a close
// without a code reports both fields as null.
TEST_F(DebugServerFixture, CloseFramesAreReportedAsTheyCame) {
  struct Case {
    std::optional<std::uint16_t> code;
    std::string reason;
    std::string report;
  } cases[] = {
      {1000, "bye", R"({"payload":{"code":1000,"reason":"bye"},"type":"debug.close","v":1})"},
      {4001, "", R"({"payload":{"code":4001,"reason":null},"type":"debug.close","v":1})"},
      {std::nullopt, "", R"({"payload":{"code":null,"reason":null},"type":"debug.close","v":1})"},
  };
  auto watcher = WsTestClient::connect_when_up(port);
  // The sync makes sure the watcher is registered before any other client closes, so it sees every
  // report.
  ASSERT_TRUE(watcher && watcher->sync("w"));
  for (const auto& c : cases) {
    auto closing = WsTestClient::connect(port, {});
    ASSERT_TRUE(closing);
    ASSERT_TRUE(closing->sync("c"));
    closing->close(c.code, c.reason);
    EXPECT_TRUE(watcher->read_until(c.report)) << c.report;
  }
  // Each closed client is dropped from the list by the next broadcast.
  EXPECT_TRUE(velmora::testing::wait_until([&] {
    debug->broadcast("x");
    // Only the watcher should remain.
    return debug->size() == 1;
  }));
}

// The silent socket never sends a handshake, yet with the default timeout it is still pending when
// the next client upgrades. So one stalled handshake must not block the accept loop.
TEST_F(DebugServerFixture, AStalledHandshakeDoesNotKeepOthersOut) {
  ASSERT_TRUE(WsTestClient::connect_when_up(port));
  boost::asio::io_context local;
  boost::asio::ip::tcp::socket silent(local);
  silent.connect({boost::asio::ip::make_address_v4("127.0.0.1"), port});
  auto c = WsTestClient::connect(port, {});
  ASSERT_TRUE(c && c->sync("registered"));
}

struct DebugServerShortHandshake : DebugServerFixture {
  void SetUp() override {
    // This is shortened so the idle connection below is dropped within the test's wait.
    handshake_timeout = std::chrono::milliseconds(300);
    DebugServerFixture::SetUp();
  }
};

TEST_F(DebugServerShortHandshake, IdleAndPlainConnectionsDoNotEndTheServer) {
  namespace asio = boost::asio;
  ASSERT_TRUE(WsTestClient::connect_when_up(port));
  asio::io_context local;
  const asio::ip::tcp::endpoint at{asio::ip::make_address_v4("127.0.0.1"), port};
  // One connection that never says anything: dropped once its time is up.
  asio::ip::tcp::socket idle(local);
  idle.connect(at);
  char byte;
  boost::system::error_code ec;
  // This blocks until the server drops the idle socket at the timeout, and either eof or reset
  // counts as dropped.
  idle.read_some(asio::buffer(&byte, 1), ec);
  EXPECT_TRUE(ec == asio::error::eof || ec == asio::error::connection_reset) << ec.message();
  // One that connects and goes at once.
  {
    // This socket leaves scope at once and closes without ever sending a byte.
    asio::ip::tcp::socket plain(local);
    plain.connect(at);
  }
  // A new upgrade still succeeds, showing that neither the timeout nor the abrupt close ended the
  // server.
  auto c = WsTestClient::connect(port, {});
  ASSERT_TRUE(c && c->sync("registered"));
}

// With the inbox receiver closed, the client's text cannot be delivered, and the server
// disconnects that client.
TEST_F(DebugServerFixture, AClosedAppInboxEndsTheClient) {
  auto c = WsTestClient::connect_when_up(port);
  ASSERT_TRUE(c);
  app.second.close();
  c->send_text("nowhere to go");
  EXPECT_TRUE(c->wait_closed());
}

TEST_F(DebugServerFixture, AClientThatBreaksTheProtocolIsLoggedAndLetGo) {
  auto watcher = WsTestClient::connect_when_up(port);
  ASSERT_TRUE(watcher && watcher->sync("w"));
  velmora::testing::LogCapture logs;
  boost::asio::io_context local;
  boost::asio::ip::tcp::socket raw(local);
  raw.connect({boost::asio::ip::make_address_v4("127.0.0.1"), port});
  boost::asio::write(
      raw, boost::asio::buffer(
               std::string("GET / HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\n"
                           "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                           "Sec-WebSocket-Version: 13\r\n\r\n")));
  std::string response;
  boost::asio::read_until(raw, boost::asio::dynamic_buffer(response), "\r\n\r\n");
  // rfind with position 0 tests whether the response starts with the 101 status line.
  ASSERT_EQ(response.rfind("HTTP/1.1 101", 0), 0u) << response;
  // A client must mask its frames; this one does not.
  boost::asio::write(raw, boost::asio::buffer(std::string("\x81\x05hello")));
  // The server answers with a close frame and waits for the end of the connection.
  raw.shutdown(boost::asio::ip::tcp::socket::shutdown_send);
  // The unmasked frame should be logged as a client error at info level and that client dropped.
  EXPECT_TRUE(velmora::testing::wait_until([&] {
    return logs.text().find("info [sidecar] debug ws client error: ") != std::string::npos;
  }));
  // The others are not affected.
  debug->broadcast("still here");
  // The watcher still receives broadcasts after the other client failed.
  EXPECT_TRUE(watcher->read_until("still here"));
}

}  // namespace
}  // namespace tabferry
