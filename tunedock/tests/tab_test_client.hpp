#pragma once
// Loopback clients for the tab link server: a WebSocket client that behaves like the
// bridge program, and a raw TCP client for what a well-behaved client never sends.

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace tunedock::browser_tabs::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

inline tcp::endpoint loopback(std::uint16_t port) {
  return {asio::ip::address_v4::loopback(), port};
}

class WsClient {
 public:
  explicit WsClient(std::uint16_t port) {
    ws_.next_layer().connect(loopback(port));
    ws_.handshake("127.0.0.1:" + std::to_string(port), "/");
  }

  void send(const std::string& text) {
    ws_.text(true);
    ws_.write(asio::buffer(text));
  }
  void send_binary(const std::string& bytes) {
    ws_.binary(true);
    ws_.write(asio::buffer(bytes));
  }

  // The next text message; nullopt when none comes in time or the connection ended
  // (after a time-out the client is unusable).
  std::optional<std::string> read(std::chrono::milliseconds timeout = 5s) {
    std::optional<std::string> out;
    bool done = false;
    ws_.async_read(buf_, [&](beast::error_code ec, std::size_t) {
      done = true;
      if (!ec) out = beast::buffers_to_string(buf_.data());
      last_error_ = ec;
      buf_.consume(buf_.size());
    });
    run_until(done, timeout);
    return out;
  }

  // True when the server ends the connection within the time.
  bool wait_closed(std::chrono::milliseconds timeout = 5s) {
    for (;;) {
      auto r = read(timeout);
      if (!r) return last_error_.failed();
    }
  }

  void close() { ws_.close(websocket::close_code::normal); }
  // Drops the TCP connection without a closing handshake.
  void drop() {
    beast::error_code ec;
    ws_.next_layer().socket().shutdown(tcp::socket::shutdown_both, ec);
    ws_.next_layer().socket().close(ec);
  }
  beast::error_code last_error() const { return last_error_; }

 private:
  void run_until(bool& done, std::chrono::milliseconds timeout) {
    ioc_.restart();
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done && std::chrono::steady_clock::now() < deadline) ioc_.run_one_until(deadline);
    if (!done) {
      drop();
      ioc_.restart();
      ioc_.run();
    }
  }

  asio::io_context ioc_;
  websocket::stream<beast::tcp_stream> ws_{ioc_};
  beast::flat_buffer buf_;
  beast::error_code last_error_;
};

class RawClient {
 public:
  explicit RawClient(std::uint16_t port) : sock_(ioc_) { sock_.connect(loopback(port)); }

  // False when the server has already closed the connection.
  bool write(const std::string& bytes) {
    beast::error_code ec;
    asio::write(sock_, asio::buffer(bytes), ec);
    return !ec;
  }

  // Everything the server sends until it closes the connection; nullopt when it is still
  // open after `timeout`. Either way the client's end is closed afterwards.
  std::optional<std::string> read_until_closed(std::chrono::milliseconds timeout = 5s) {
    std::string got;
    char chunk[4096];
    bool closed = false;
    std::function<void()> next;
    next = [&] {
      sock_.async_read_some(asio::buffer(chunk), [&](beast::error_code ec, std::size_t n) {
        got.append(chunk, n);
        if (ec) {
          closed = true;
          return;
        }
        next();
      });
    };
    next();
    ioc_.restart();
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!closed && std::chrono::steady_clock::now() < deadline) ioc_.run_one_until(deadline);
    const bool timed_out = !closed;
    received_ = got;
    // Closing our end too, as any TCP peer does after the other side's end.
    beast::error_code ec;
    sock_.close(ec);
    ioc_.restart();
    ioc_.run();
    if (timed_out) return std::nullopt;
    return got;
  }

  // What the last read_until_closed received, also when it timed out.
  const std::string& received() const { return received_; }

 private:
  asio::io_context ioc_;
  tcp::socket sock_;
  std::string received_;
};

// An opening request; `extra` lines end in CR LF.
inline std::string upgrade_request(const std::string& extra = "", const std::string& path = "/",
                                   const std::string& method = "GET",
                                   const std::string& version = "13") {
  return method + " " + path +
         " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: " +
         version + "\r\n" + extra + "\r\n";
}

// One client frame, masked as a client must mask it (with a fixed key); `first` holds FIN
// and the opcode, 0x81 for a whole text message, 0x88 for Close.
inline std::string masked_frame(unsigned char first, const std::string& payload) {
  std::string f(1, static_cast<char>(first));
  if (payload.size() < 126) {
    f += static_cast<char>(0x80 | payload.size());
  } else {
    f += static_cast<char>(0x80 | 126);
    f += static_cast<char>((payload.size() >> 8) & 0xFF);
    f += static_cast<char>(payload.size() & 0xFF);
  }
  const unsigned char key[4] = {0x12, 0x34, 0x56, 0x78};
  f.append(reinterpret_cast<const char*>(key), 4);
  for (std::size_t i = 0; i < payload.size(); ++i)
    f += static_cast<char>(static_cast<unsigned char>(payload[i]) ^ key[i % 4]);
  return f;
}

// An opening request without a Host header.
inline std::string upgrade_request_without_host() {
  return "GET / HTTP/1.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
}

}  // namespace tunedock::browser_tabs::testing
