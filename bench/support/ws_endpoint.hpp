// A loopback WebSocket endpoint for the relay benchmarks: it accepts any number of
// connections on 127.0.0.1, counts the texts that arrive and, when asked, echoes each one
// back. The options carry what the benchmarks count differently.
#pragma once

#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>

namespace bench {

struct WsEndpointOptions {
  // The first text of every connection is the client's presence: left out of the count
  // and never echoed.
  bool skip_presence = false;
  // An echoed text counts once its echo is written, not when it arrives.
  bool count_after_echo = false;
  // The largest message a connection takes; 0 keeps Beast's own limit.
  std::size_t read_message_max = 0;
};

class WsEndpoint {
 public:
  explicit WsEndpoint(WsEndpointOptions options = {})
      : options_(options),
        acceptor_(ioc_, tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0)) {
    do_accept();
    thread_ = std::thread([this] { ioc_.run(); });
  }
  ~WsEndpoint() {
    ioc_.stop();
    thread_.join();
  }
  WsEndpoint(const WsEndpoint&) = delete;
  WsEndpoint& operator=(const WsEndpoint&) = delete;

  std::string url() const {
    return "ws://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port());
  }

  std::atomic<std::uint64_t> received{0};
  std::atomic<int> connected{0};
  std::atomic<bool> echo{false};

 private:
  using tcp = boost::asio::ip::tcp;
  using error_code = boost::system::error_code;

  struct Session : std::enable_shared_from_this<Session> {
    Session(WsEndpoint& e, tcp::socket s) : ep(e), ws(std::move(s)) {}
    WsEndpoint& ep;
    boost::beast::websocket::stream<boost::beast::tcp_stream> ws;
    boost::beast::flat_buffer in;
    std::string out;
    bool presence_seen = false;

    void start() {
      if (ep.options_.read_message_max) ws.read_message_max(ep.options_.read_message_max);
      ws.async_accept([self = shared_from_this()](error_code ec) {
        if (ec) return;
        ++self->ep.connected;
        self->do_read();
      });
    }
    void count() { ep.received.fetch_add(1, std::memory_order_release); }
    void do_read() {
      ws.async_read(in, [self = shared_from_this()](error_code ec, std::size_t) {
        if (ec) {
          --self->ep.connected;
          return;
        }
        if (self->ep.options_.skip_presence && !self->presence_seen) {
          self->presence_seen = true;
          self->in.consume(self->in.size());
          self->do_read();
          return;
        }
        const bool after_echo = self->ep.options_.count_after_echo;
        if (!after_echo) self->count();
        if (self->ep.echo.load() && self->ws.got_text()) {
          self->out = boost::beast::buffers_to_string(self->in.data());
          self->in.consume(self->in.size());
          self->ws.text(true);
          self->ws.async_write(boost::asio::buffer(self->out),
                               [self, after_echo](error_code ec, std::size_t) {
                                 if (after_echo) self->count();
                                 if (!ec) self->do_read();
                               });
          return;
        }
        self->in.consume(self->in.size());
        if (after_echo) self->count();
        self->do_read();
      });
    }
  };

  void do_accept() {
    acceptor_.async_accept([this](error_code ec, tcp::socket s) {
      if (ec) return;
      s.set_option(tcp::no_delay(true), ec);
      std::make_shared<Session>(*this, std::move(s))->start();
      do_accept();
    });
  }

  WsEndpointOptions options_;
  boost::asio::io_context ioc_;
  tcp::acceptor acceptor_;
  std::thread thread_;
};

}  // namespace bench
