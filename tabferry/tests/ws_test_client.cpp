/*
 * A blocking WebSocket client for tests, built on Beast over a private io_context that runs only
 * inside each read. Every read is an async_read driven by run_for with a deadline. A read that
 * times out cancels the socket and leaves the client ended, and a read that fails marks the
 * connection as closed by the peer. Once ended, every later read returns nothing at once. Pongs
 * are recorded only while a read is running. There are also free helpers for picking a free
 * loopback port and for a raw TCP exchange.
 */
#include "ws_test_client.hpp"

#include <sys/socket.h>
#include <sys/time.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <thread>

namespace tabferry::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using asio::ip::tcp;

struct WsTestClient::Impl {
  asio::io_context ioc;
  websocket::stream<beast::tcp_stream> ws{ioc};
  beast::flat_buffer buffer;
  std::vector<std::string> pongs;
  bool ended = false;
  // Set on any read error, a close frame from the server included. A timeout or a local close()
  // ends the client without setting it.
  bool closed_by_peer = false;

  // One read with a time limit, run on this thread.
  std::optional<std::string> read_one(std::chrono::milliseconds t) {
    if (ended) return std::nullopt;
    std::optional<std::string> got;
    bool done = false;
    beast::error_code result;
    ws.async_read(buffer, [&](beast::error_code ec, std::size_t) {
      done = true;
      result = ec;
    });
    // The io_context stops once it runs out of work, so it must be restarted before each run.
    ioc.restart();
    ioc.run_for(t);
    if (!done) {
      // Time is up: give up the read (and with it this connection's reading).
      beast::get_lowest_layer(ws).cancel();
      ioc.restart();
      // Runs until the cancelled read's handler has finished, so that the handler never writes to
      // `done` and `result` after they go out of scope.
      ioc.run();
      ended = true;
      return std::nullopt;
    }
    if (result) {
      ended = true;
      closed_by_peer = true;
      return std::nullopt;
    }
    // A binary frame is reported by its size only: 3 bytes become "<binary 3>".
    got = ws.got_text() ? beast::buffers_to_string(buffer.data())
                        : "<binary " + std::to_string(buffer.size()) + ">";
    buffer.consume(buffer.size());
    return got;
  }
};

WsTestClient::WsTestClient() : impl_(std::make_unique<Impl>()) {}
WsTestClient::~WsTestClient() = default;

std::unique_ptr<WsTestClient> WsTestClient::connect(
    std::uint16_t port, const std::map<std::string, std::string>& fields, std::string* error) {
  // Built with new because the constructor is private to the class.
  std::unique_ptr<WsTestClient> c(new WsTestClient());
  auto& ws = c->impl_->ws;
  beast::error_code ec;
  beast::get_lowest_layer(ws).socket().connect(
      tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port), ec);
  if (!ec) {
    // The decorator keeps its own copy of the fields, so the caller's map does not need to outlive
    // the handshake.
    ws.set_option(websocket::stream_base::decorator([fields](websocket::request_type& req) {
      for (const auto& [k, v] : fields) req.set(k, v);
    }));
    // The raw Impl pointer stays valid as long as the client exists, and the callback runs only
    // inside its reads.
    ws.control_callback([impl = c->impl_.get()](websocket::frame_type kind, beast::string_view p) {
      if (kind == websocket::frame_type::pong) impl->pongs.emplace_back(p.data(), p.size());
    });
    ws.handshake("127.0.0.1:" + std::to_string(port), "/", ec);
  }
  // A failed TCP connect skips the handshake, and both kinds of failure are reported through the
  // same error code.
  if (ec) {
    if (error) *error = ec.message();
    return nullptr;
  }
  return c;
}

std::unique_ptr<WsTestClient> WsTestClient::connect_when_up(std::uint16_t port) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < until) {
    // Tries for up to 10 seconds, every 20 ms, with no extra header fields.
    if (auto c = connect(port, {})) return c;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return nullptr;
}

void WsTestClient::send_text(const std::string& t) {
  // The message type persists on the stream, so each send sets it again.
  impl_->ws.text(true);
  impl_->ws.write(asio::buffer(t));
}
void WsTestClient::send_binary(const std::string& data) {
  impl_->ws.binary(true);
  impl_->ws.write(asio::buffer(data));
}
void WsTestClient::ping(const std::string& data) {
  impl_->ws.ping(websocket::ping_data(data.c_str()));
}
void WsTestClient::close(std::optional<std::uint16_t> code, const std::string& reason) {
  websocket::close_reason r;
  // Without a code, the default close_reason gives a close frame with an empty payload.
  if (code) r = websocket::close_reason(static_cast<websocket::close_code>(*code), reason);
  beast::error_code ec;
  impl_->ws.close(r, ec);
  impl_->ended = true;
}

std::optional<std::string> WsTestClient::read_text(std::chrono::milliseconds t) {
  return impl_->read_one(t);
}

std::vector<std::string> WsTestClient::read_texts(std::size_t n, std::chrono::milliseconds t) {
  std::vector<std::string> got;
  while (got.size() < n) {
    auto one = impl_->read_one(t);
    if (!one) break;
    got.push_back(std::move(*one));
  }
  return got;
}

bool WsTestClient::read_until(const std::string& wanted, std::chrono::milliseconds t) {
  const auto until = std::chrono::steady_clock::now() + t;
  while (std::chrono::steady_clock::now() < until) {
    // Each read gets only the time still left, so the whole wait stays within `t`. A read that
    // times out ends the client, so the result is false and later reads return nothing.
    auto one = impl_->read_one(std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now()));
    if (!one) return false;
    // Frames that do not match are read and discarded.
    if (*one == wanted) return true;
  }
  return false;
}

bool WsTestClient::sync(const std::string& tag) {
  send_text(tag);
  return read_until(tag);
}

const std::vector<std::string>& WsTestClient::pongs() const {
  return impl_->pongs;
}

bool WsTestClient::wait_closed(std::chrono::milliseconds t) {
  const auto until = std::chrono::steady_clock::now() + t;
  while (!impl_->ended && std::chrono::steady_clock::now() < until)
    (void)impl_->read_one(std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now()));
  return impl_->closed_by_peer;
}

std::uint16_t free_port() {
  asio::io_context ioc;
  // Port 0 lets the kernel choose. The acceptor closes when it is destroyed on return, so the port
  // is free again but nothing reserves it.
  tcp::acceptor a(ioc, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
  return a.local_endpoint().port();
}

std::string raw_exchange(std::uint16_t port, const std::string& bytes) {
  asio::io_context ioc;
  tcp::socket s(ioc);
  beast::error_code ec;
  s.connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port), ec);
  // A connect failure comes back as the error text in angle brackets rather than as server bytes.
  if (ec) return "<" + ec.message() + ">";
  timeval tv{5, 0};  // a server that never answers fails the test instead of hanging it
  ::setsockopt(s.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  asio::write(s, asio::buffer(bytes), ec);
  std::string out;
  char buf[4096];
  for (;;) {
    auto n = s.read_some(asio::buffer(buf), ec);
    out.append(buf, n);
    // Reading ends at end of stream, at the 5-second receive timeout, or at any other error. Bytes
    // read up to that point are kept.
    if (ec) break;
  }
  return out;
}

}  // namespace tabferry::testing
