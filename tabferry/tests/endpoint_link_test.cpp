// One endpoint link in-process, with short delays, against a loopback endpoint.
#include "endpoint_link.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>

#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <thread>

#include "messages.hpp"
#include "velmora/log.hpp"
#include "velmora/testing.hpp"
#include "ws_test_server.hpp"

namespace tabferry {
namespace {

using namespace std::chrono_literals;
using testing::WsTestServer;
using velmora::testing::wait_until;

class CaptureSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::vector<std::string> lines() {
    std::lock_guard lk(mutex_);
    return lines_;
  }
  std::string text() {
    std::string all;
    for (const auto& l : lines()) all += l + "\n";
    return all;
  }
  bool has(const std::string& needle) {
    for (const auto& l : lines())
      if (l.find(needle) != std::string::npos) return true;
    return false;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& m) override {
    lines_.emplace_back(m.payload.data(), m.payload.size());
  }
  void flush_() override {}

 private:
  std::vector<std::string> lines_;
};

TEST(LinkBackoff, DoublesUpToThirtySeconds) {
  std::vector<long> waits;
  std::chrono::milliseconds d{1000};
  for (int i = 0; i < 8; ++i) {
    waits.push_back(d.count() / 1000);
    d = next_delay(d, std::chrono::milliseconds(30000));
  }
  EXPECT_EQ(waits, (std::vector<long>{1, 2, 4, 8, 16, 30, 30, 30}));
}

class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    capture = std::make_shared<CaptureSink>();
    velmora::log::install({capture}, spdlog::level::info);
  }
  void TearDown() override {
    // The stop ends once every connection is gone; the runtime may go after it.
    if (link) link->stop().wait_for(5s);
    work.reset();
    // Let the stop run before the context goes.
    wait_until([&] { return ioc.poll() == 0; }, 1s);
    ioc.stop();
    if (runner.joinable()) runner.join();
    velmora::log::uninstall();
  }
  void start(const std::string& url, std::chrono::milliseconds attempt = 10s,
             std::chrono::milliseconds first_delay = 20ms,
             std::chrono::milliseconds max_delay = 80ms) {
    auto [in_tx, in_rx] = velmora::channel<std::string>(256);
    auto [out_tx, out_rx] = velmora::channel<std::string>(256);
    inbox = std::move(in_tx);
    outbox = std::move(out_rx);
    LinkConfig cfg;
    cfg.name = "media";
    cfg.url = url;
    cfg.route = Route::Media;
    cfg.connection_id = "1-2";
    cfg.browser = "Chrome";
    cfg.first_delay = first_delay;
    cfg.max_delay = max_delay;
    cfg.attempt_timeout = attempt;
    cfg.close_timeout = 300ms;
    mirror = debug->register_client();
    link = std::make_shared<EndpointLink>(ioc, cfg, std::move(in_rx), std::move(out_tx), debug,
                                          pending);
    link->start();
    runner = std::thread([this] { ioc.run(); });
  }
  std::vector<std::string> mirrored() {
    while (auto m = mirror.try_receive()) seen.push_back(*m);
    return seen;
  }
  bool mirrored_has(const std::string& text) {
    return wait_until([&] {
      auto m = mirrored();
      return std::find(m.begin(), m.end(), text) != m.end();
    });
  }

  boost::asio::io_context ioc;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work =
      boost::asio::make_work_guard(ioc);
  std::thread runner;
  std::shared_ptr<CaptureSink> capture;
  std::shared_ptr<DebugClients> debug = std::make_shared<DebugClients>();
  std::shared_ptr<PendingRoutes> pending = std::make_shared<PendingRoutes>();
  velmora::Receiver<std::string> mirror;
  std::vector<std::string> seen;
  velmora::Sender<std::string> inbox;
  velmora::Receiver<std::string> outbox;
  std::shared_ptr<EndpointLink> link;
};

TEST_F(LinkTest, AnEndpointThatNeverAnswersCountsAsAFailedAttempt) {
  WsTestServer silent(WsTestServer::Mode::Silent);
  start(silent.url(), 200ms);
  ASSERT_TRUE(wait_until([&] { return silent.tcp_accepts() >= 2; }, 5s));
  EXPECT_TRUE(capture->has("[sidecar] unable to connect to media ws " + silent.url() +
                           ": The socket was closed due to a timeout, retrying in 0s"));
}

TEST_F(LinkTest, RelaysAndReportsControlFramesToTheDebugClients) {
  WsTestServer ep;
  start(ep.url());
  ASSERT_TRUE(ep.wait_received(1));
  auto presence = ep.received(0).at(0);
  EXPECT_EQ(outbox.receive_blocking(), presence);
  EXPECT_TRUE(mirrored_has(presence));

  inbox.try_send("to endpoint");
  ASSERT_TRUE(ep.wait_received(2));
  EXPECT_TRUE(mirrored_has("to endpoint"));  // mirrored after it was written

  ep.send_binary("12345");
  EXPECT_TRUE(mirrored_has(R"({"v":1,"type":"error.binary","payload":{"bytes":5}})"));
  ep.ping("abc");
  EXPECT_TRUE(mirrored_has(R"({"payload":{"bytes":3},"type":"debug.ping","v":1})"));
  ep.send_text(R"({"id":"media-5","type":"media.control"})");
  EXPECT_EQ(outbox.receive_blocking(), R"({"id":"media-5","type":"media.control"})");
  EXPECT_EQ(pending->take("media-5"), Route::Media);

  ep.close(1000, "");
  EXPECT_TRUE(
      mirrored_has(R"({"payload":{"code":1000,"reason":null},"type":"debug.close","v":1})"));
  ASSERT_TRUE(ep.wait_for([&] { return ep.connections() == 2; }));
  EXPECT_NE(outbox.receive_blocking()->find(R"("type":"presence.status")"), std::string::npos);
}

TEST_F(LinkTest, ManyTextsOnTheWayArriveWholeAndInOrderBetweenTheEndpointsPings) {
  WsTestServer ep;
  start(ep.url());
  ASSERT_TRUE(ep.wait_received(1));
  // Small and large texts, queued faster than one write at a time would carry them, while
  // the endpoint pings: its pongs must not cut into the gathered frames.
  std::vector<std::string> texts;
  for (int i = 0; i < 600; ++i)
    texts.push_back(std::to_string(i) + ":" + std::string(i % 50 == 0 ? 70000 : 150, 'x'));
  std::thread feeder([&] {
    for (const auto& t : texts) ASSERT_TRUE(inbox.send_blocking(t));
  });
  for (int i = 0; i < 50; ++i) ep.ping("p" + std::to_string(i));
  feeder.join();
  ASSERT_TRUE(ep.wait_received(texts.size() + 1, 20s));
  auto got = ep.received(0);
  got.erase(got.begin());
  EXPECT_EQ(got, texts);
  EXPECT_EQ(ep.connections(), 1);
  EXPECT_FALSE(capture->has("ws error")) << capture->text();
  EXPECT_TRUE(mirrored_has(texts.back()));
}

TEST_F(LinkTest, AnEndpointThatClosesButKeepsItsConnectionOpenIsLeftAtOnce) {
  namespace asio = boost::asio;
  using asio::ip::tcp;
  asio::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  const auto port = acceptor.local_endpoint().port();
  std::atomic<int> handshakes{0};
  std::vector<std::unique_ptr<boost::beast::websocket::stream<tcp::socket>>> held;
  std::thread endpoint([&] {
    for (int i = 0; i < 2; ++i) {
      boost::system::error_code ec;
      tcp::socket s(io);
      acceptor.accept(s, ec);
      if (ec) return;
      auto ws = std::make_unique<boost::beast::websocket::stream<tcp::socket>>(std::move(s));
      ws->accept(ec);
      if (ec) return;
      ++handshakes;
      if (i == 0) {
        // A close frame with status 1000; the TCP connection is never closed.
        const unsigned char close[] = {0x88, 0x02, 0x03, 0xE8};
        asio::write(ws->next_layer(), asio::buffer(close), ec);
      }
      held.push_back(std::move(ws));
    }
  });
  start("ws://127.0.0.1:" + std::to_string(port));
  const bool reconnected = wait_until([&] { return handshakes == 2; }, 3s);
  if (!reconnected) {
    // Let the endpoint's blocking accept go.
    tcp::socket poke(io);
    boost::system::error_code ec;
    poke.connect(acceptor.local_endpoint(), ec);
    poke.close(ec);
  }
  endpoint.join();
  EXPECT_TRUE(reconnected);
  EXPECT_TRUE(
      mirrored_has(R"({"payload":{"code":1000,"reason":null},"type":"debug.close","v":1})"));
}

// An endpoint that completes every handshake, then writes `bytes` raw and either keeps
// its end of the connection open or ends it.
class RawEndpoint {
 public:
  RawEndpoint(std::string bytes, bool keep_open)
      : acceptor_(io_, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0)) {
    thread_ = std::thread([this, bytes = std::move(bytes), keep_open] {
      for (;;) {
        boost::system::error_code ec;
        tcp::socket s(io_);
        acceptor_.accept(s, ec);
        if (ec || stopping_) return;
        auto ws = std::make_unique<boost::beast::websocket::stream<tcp::socket>>(std::move(s));
        ws->accept(ec);
        if (ec) continue;
        ++handshakes_;
        boost::asio::write(ws->next_layer(), boost::asio::buffer(bytes), ec);
        if (keep_open) held_.push_back(std::move(ws));
      }
    });
  }
  ~RawEndpoint() {
    stopping_ = true;
    tcp::socket poke(io_);
    boost::system::error_code ec;
    poke.connect(acceptor_.local_endpoint(), ec);
    thread_.join();
  }
  std::string url() const {
    return "ws://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port());
  }
  int handshakes() const { return handshakes_; }

 private:
  using tcp = boost::asio::ip::tcp;
  boost::asio::io_context io_;
  tcp::acceptor acceptor_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> handshakes_{0};
  std::vector<std::unique_ptr<boost::beast::websocket::stream<tcp::socket>>> held_;
  std::thread thread_;
};

TEST(LinkRuntime, AWriteOnTheWayKeepsNothingAliveOnceTheRuntimeIsGone) {
  // An endpoint that never reads, so the write of a large text stays on the way. The
  // link is stopped first, or the runtime just stops and goes (as at the program's end).
  for (const bool stop_first : {true, false}) {
    SCOPED_TRACE(stop_first ? "stopped first" : "runtime stopped under it");
    RawEndpoint ep("", /*keep_open=*/true);
    std::weak_ptr<EndpointLink> gone;
    {
      auto in = velmora::channel<std::string>(16);
      auto out = velmora::channel<std::string>(16);
      velmora::Sender<std::string>& in_tx = in.first;
      velmora::Receiver<std::string>& out_rx = out.second;
      boost::asio::io_context ioc;
      auto work = boost::asio::make_work_guard(ioc);
      LinkConfig cfg;
      cfg.name = "media";
      cfg.url = ep.url();
      cfg.route = Route::Media;
      auto link = std::make_shared<EndpointLink>(
          ioc, cfg, std::move(in.second), std::move(out.first), std::make_shared<DebugClients>(),
          std::make_shared<PendingRoutes>());
      link->start();
      std::thread runner([&] { ioc.run(); });
      const bool announced = out_rx.receive_blocking().has_value();
      in_tx.try_send(std::string(32 << 20, 'x'));
      // While that write is on the way the link takes nothing more from its inbox.
      const bool write_on_the_way =
          wait_until([&] { return in_tx.try_send("t") == velmora::SendResult::Full; }, 5s);
      bool stopped = true;
      if (stop_first) stopped = link->stop().wait_for(5s) == std::future_status::ready;
      gone = link;
      link.reset();
      work.reset();
      ioc.stop();
      runner.join();
      EXPECT_TRUE(announced);
      EXPECT_TRUE(write_on_the_way);
      EXPECT_TRUE(stopped);
    }
    EXPECT_TRUE(gone.expired());
  }
}

TEST_F(LinkTest, AnEndpointThatSendsAnInvalidFrameAndStaysIsLeftLoggedAndReconnected) {
  // A text frame whose payload is not UTF-8; the endpoint never answers the close.
  RawEndpoint ep(std::string("\x81\x02\xc3\x28", 4), /*keep_open=*/true);
  start(ep.url());
  ASSERT_TRUE(wait_until([&] { return ep.handshakes() >= 2; }, 5s)) << capture->text();
  // Why the link began to close, not what became of the socket it ended itself.
  std::vector<std::string> errors;
  for (const auto& l : capture->lines())
    if (l.find(" ws error: ") != std::string::npos) errors.push_back(l);
  ASSERT_FALSE(errors.empty()) << capture->text();
  for (const auto& e : errors)
    EXPECT_EQ(e, "[sidecar] media ws error: The WebSocket frame payload was not valid utf8")
        << capture->text();
  // The inbox keeps being taken from, so the reader of standard input never stalls.
  for (int i = 0; i < 1000; ++i)
    ASSERT_TRUE(wait_until([&] { return inbox.try_send("t") != velmora::SendResult::Full; }, 5s));
}

TEST_F(LinkTest, AProtocolErrorCountsAsAFailedAttemptForTheBackOff) {
  // Garbage instead of frames, then the end of the connection.
  RawEndpoint ep("HTTP/1.1 200 OK\r\n\r\ngarbage", /*keep_open=*/false);
  start(ep.url(), 10s, 200ms, 1600ms);
  ASSERT_TRUE(wait_until([&] { return ep.handshakes() >= 1; }, 5s));
  const auto first = std::chrono::steady_clock::now();
  ASSERT_TRUE(wait_until([&] { return ep.handshakes() >= 4; }, 10s));
  // Waits of 200, 400 and 800 ms between the four (milliseconds without them).
  EXPECT_GE(std::chrono::steady_clock::now() - first, 1300ms);
  EXPECT_TRUE(capture->has("[sidecar] media connection failed, retrying in ")) << capture->text();
}

TEST_F(LinkTest, AnEndpointThatAnotherUserListensOnIsRefused) {
  // A listener owned by the user "nobody" (only root can start one for another user).
  velmora::testing::Child other(
      "/usr/bin/setpriv",
      {"--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/python3", "-c",
       "import socket,sys\n"
       "s=socket.socket(); s.bind(('127.0.0.1',0)); s.listen(16)\n"
       "print(s.getsockname()[1], flush=True); sys.stdin.read()"});
  if (!other.wait_out([](const std::string& o) { return o.find('\n') != std::string::npos; }, 5s)) {
    GTEST_SKIP() << "cannot start a listener of another user here: " << other.err();
  }
  const std::string url = "ws://127.0.0.1:" + other.out().substr(0, other.out().find('\n'));
  start(url, 10s, 20ms, 40ms);
  EXPECT_TRUE(wait_until(
      [&] {
        return capture->has("[sidecar] unable to connect to media ws " + url +
                            ": the endpoint belongs to user 65534, not to us (user ");
      },
      5s));
  other.close_stdin();
}

TEST_F(LinkTest, StoppingReleasesTheOutboxSoTheWriterCanFinish) {
  WsTestServer ep;
  start(ep.url());
  ASSERT_TRUE(ep.wait_received(1));
  EXPECT_TRUE(outbox.receive_blocking().has_value());  // presence
  link->stop();
  // Only the link held a sender: once it has let go, the outbox ends.
  EXPECT_EQ(outbox.receive_blocking(), std::nullopt);
  // And its inbox has no receiver any more.
  EXPECT_TRUE(wait_until([&] { return inbox.try_send("x") == velmora::SendResult::Closed; }, 2s));
}

TEST_F(LinkTest, TextsWhileDownAreDroppedAndCounted) {
  start("ws://127.0.0.1:1");
  ASSERT_TRUE(wait_until([&] { return capture->has("unable to connect to media"); }, 2s));
  for (int i = 0; i < 1000; ++i) {
    // Never blocks: the link drains while it is down.
    while (inbox.try_send("t") == velmora::SendResult::Full) std::this_thread::yield();
  }
  EXPECT_TRUE(
      wait_until([&] { return capture->has("[sidecar] media link not connected: dropped "); }, 2s));
}

}  // namespace
}  // namespace tabferry
