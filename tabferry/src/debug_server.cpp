#include "debug_server.hpp"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <future>
#include <optional>

#include "control_mirror.hpp"
#include "log_targets.hpp"
#include "messages.hpp"
#include "platform/listen_options.hpp"

namespace tabferry {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using asio::ip::tcp;
using boost::system::error_code;

// One connection: its handshake, then one client relaying both ways. One read and one
// write in flight at most; reading pauses while a text waits for room in the app inbox.
class DebugSession : public std::enable_shared_from_this<DebugSession> {
 public:
  DebugSession(tcp::socket socket, std::shared_ptr<DebugServer> server)
      : ws_(std::move(socket)), server_(std::move(server)), app_(server_->app_) {}

  auto executor() { return ws_.get_executor(); }

  void start() {
    asio::dispatch(executor(), [self = shared_from_this()] { self->do_read_request(); });
  }

  // Lets go of the queue, the inbox and the connection. On the session's executor.
  void end() {
    if (ended_) return;
    ended_ = true;
    if (queue_.valid()) queue_.close();
    app_.cancel_pending();
    app_.reset();
    error_code ignored;
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws_).close();
  }

 private:
  void do_read_request() {
    beast::get_lowest_layer(ws_).expires_after(server_->handshake_timeout_);
    http::async_read(
        ws_.next_layer(), buffer_, req_,
        [self = shared_from_this()](error_code ec, std::size_t) { self->on_read_request(ec); });
  }

  void on_read_request(error_code ec) {
    if (ended_) return;
    if (ec) {
      handshake_failed(ec);
      return;
    }
    if (req_.find(http::field::origin) != req_.end()) {
      refuse();
      return;
    }
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& res) { res.erase(http::field::server); }));
    ws_.async_accept(req_, [self = shared_from_this()](error_code ec) { self->on_accept(ec); });
  }

  // A page in a browser always sends its Origin; a refusal must not let it stop the
  // server either, so it is not counted as a failed handshake.
  void refuse() {
    bridge_log()->info("[sidecar] debug ws refused a handshake that carried an Origin header");
    res_.result(http::status::forbidden);
    res_.version(req_.version());
    res_.set(http::field::connection, "close");
    res_.body() = "";
    res_.prepare_payload();
    http::async_write(ws_.next_layer(), res_,
                      [self = shared_from_this()](error_code, std::size_t) { self->end(); });
  }

  void handshake_failed(error_code ec) {
    // A connection that stalls or ends before its request is complete is no handshake
    // at all (a port probe, a stuck program): ending the server for it would let any
    // local program switch the server off for good.
    if (ec == beast::error::timeout || ec == http::error::end_of_stream ||
        ec == http::error::partial_message || ec == asio::error::eof ||
        ec == asio::error::connection_reset) {
      bridge_log()->info("[sidecar] debug ws dropped a connection without a handshake: {}",
                         ec.message());
      end();
      return;
    }
    asio::post(server_->strand_, [server = server_, msg = ec.message()] { server->fail(msg); });
    end();
  }

  void on_accept(error_code ec) {
    if (ended_) return;
    if (ec) {
      handshake_failed(ec);
      return;
    }
    beast::get_lowest_layer(ws_).expires_never();
    queue_ = server_->debug_->register_client();
    debug_ = server_->debug_;
    server_.reset();  // a client lives on without the server
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
      if (!mirror_control_frame(*debug_, kind, payload, ws_.reason())) return;
      // The client is done: its queue must stop collecting broadcasts.
      asio::post(executor(), [self = weak_from_this()] {
        if (auto s = self.lock()) s->end();
      });
    });
    do_read();
    arm_queue();
  }

  void do_read() {
    ws_.async_read(buffer_, [self = shared_from_this()](error_code ec, std::size_t n) {
      self->on_read(ec, n);
    });
  }

  void on_read(error_code ec, std::size_t n) {
    if (ended_) return;
    if (ec) {
      const bool clean = ec == websocket::error::closed || ec == asio::error::eof ||
                         ec == http::error::end_of_stream;
      if (!clean) bridge_log()->info("[sidecar] debug ws client error: {}", ec.message());
      end();
      return;
    }
    if (!ws_.got_text()) {
      buffer_.consume(buffer_.size());
      debug_->broadcast(debug_bytes("binary", n));
      do_read();
      return;
    }
    std::string text = beast::buffers_to_string(buffer_.data());
    buffer_.consume(buffer_.size());
    debug_->broadcast(text);
    app_.async_send(std::move(text), [self = shared_from_this()](bool ok) {
      asio::post(self->executor(), [self, ok] { self->on_app_sent(ok); });
    });
  }

  void on_app_sent(bool ok) {
    if (ended_) return;
    if (!ok) {
      end();  // the app link has gone: the bridge is ending
      return;
    }
    do_read();
  }

  void arm_queue() {
    queue_.async_receive([self = shared_from_this()](std::optional<std::string> t) {
      asio::post(self->executor(),
                 [self, t = std::move(t)]() mutable { self->on_queue(std::move(t)); });
    });
  }

  void on_queue(std::optional<std::string> text) {
    if (ended_ || !text) return;
    writing_ = std::move(*text);
    ws_.text(true);
    ws_.async_write(
        asio::buffer(writing_),
        [self = shared_from_this()](error_code ec, std::size_t) { self->on_write(ec); });
  }

  void on_write(error_code ec) {
    if (ended_) return;
    if (ec) {
      end();
      return;
    }
    arm_queue();
  }

  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer buffer_;
  http::request<http::empty_body> req_;
  http::response<http::string_body> res_;
  std::shared_ptr<DebugServer> server_;  // until the handshake is done
  std::shared_ptr<DebugClients> debug_;
  velmora::Sender<std::string> app_;
  velmora::Receiver<std::string> queue_;
  std::string writing_;
  bool ended_ = false;
};

DebugServer::DebugServer(asio::io_context& ioc, std::uint16_t port,
                         std::shared_ptr<DebugClients> debug,
                         velmora::Sender<std::string> app_inbox,
                         std::chrono::milliseconds handshake_timeout)
    : ioc_(ioc),
      strand_(asio::make_strand(ioc)),
      port_(port),
      handshake_timeout_(handshake_timeout),
      debug_(std::move(debug)),
      app_(std::move(app_inbox)),
      acceptor_(strand_) {}

void DebugServer::start() {
  asio::dispatch(strand_, [self = shared_from_this()] {
    const tcp::endpoint at(asio::ip::make_address_v4("127.0.0.1"), self->port_);
    error_code ec;
    self->acceptor_.open(at.protocol(), ec);
    if (!ec) set_listen_options(self->acceptor_, ec);
    if (!ec) self->acceptor_.bind(at, ec);
    if (!ec) self->acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
      self->fail("binding debug ws on 127.0.0.1:" + std::to_string(self->port_) + ": " +
                 ec.message());
      return;
    }
    self->do_accept();
  });
}

void DebugServer::do_accept() {
  // Each connection gets its own strand; handshakes run side by side, so one that stalls
  // does not keep the others out.
  acceptor_.async_accept(
      asio::make_strand(ioc_),
      asio::bind_executor(strand_, [self = shared_from_this()](error_code ec, tcp::socket s) {
        self->on_accept(ec, std::move(s));
      }));
}

void DebugServer::on_accept(error_code ec, tcp::socket socket) {
  if (ended_) return;
  if (ec) {
    fail(ec.message());
    return;
  }
  std::erase_if(sessions_, [](const auto& w) { return w.expired(); });
  auto session = std::make_shared<DebugSession>(std::move(socket), shared_from_this());
  sessions_.push_back(session);
  session->start();
  do_accept();
}

void DebugServer::fail(const std::string& why) {
  if (ended_) return;
  ended_ = true;
  bridge_log()->info("[sidecar] debug ws failed: {}", why);
  error_code ignored;
  acceptor_.close(ignored);
}

void DebugServer::stop() {
  std::promise<std::vector<std::shared_ptr<DebugSession>>> listed;
  auto live = listed.get_future();
  asio::post(strand_, [self = shared_from_this(), &listed] {
    self->ended_ = true;
    error_code ignored;
    self->acceptor_.close(ignored);
    std::vector<std::shared_ptr<DebugSession>> all;
    for (auto& w : self->sessions_)
      if (auto s = w.lock()) all.push_back(std::move(s));
    self->sessions_.clear();
    listed.set_value(std::move(all));
  });
  for (auto& s : live.get()) {
    std::promise<void> done;
    auto ended = done.get_future();
    asio::post(s->executor(), [s, &done] {
      s->end();
      done.set_value();
    });
    ended.wait();
  }
  app_.reset();
}

}  // namespace tabferry
