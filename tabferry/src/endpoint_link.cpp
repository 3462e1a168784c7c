#include "endpoint_link.hpp"

#include <algorithm>
#include <atomic>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/websocket/error.hpp>

#include "control_mirror.hpp"
#include "gather.hpp"
#include "log_targets.hpp"
#include "messages.hpp"
#include "platform/endpoint_owner.hpp"
#include "velmora/text.hpp"
#include "velmora/time.hpp"

namespace tabferry {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using boost::system::error_code;

namespace {

// How an outbox send completed: not yet, inside the call (ok or not), or later.
constexpr int kPending = 0;
constexpr int kDoneOk = 1;
constexpr int kDoneFailed = 2;
constexpr int kLater = 3;

// Texts gathered into one write; a text larger than this leaves alone.
constexpr std::size_t kSocketGatherBytes = 256 * 1024;
// Texts taken from the inbox at once.
constexpr std::size_t kMaxTake = 64;

}  // namespace

std::chrono::milliseconds next_delay(std::chrono::milliseconds delay,
                                     std::chrono::milliseconds max) {
  return std::min(delay * 2, max);
}

EndpointLink::EndpointLink(asio::io_context& ioc, LinkConfig cfg,
                           velmora::Receiver<std::string> inbox,
                           velmora::Sender<std::string> outbox, std::shared_ptr<DebugClients> debug,
                           std::shared_ptr<PendingRoutes> pending)
    : strand_(asio::make_strand(ioc)),
      cfg_(std::move(cfg)),
      inbox_(std::move(inbox)),
      outbox_(std::move(outbox)),
      debug_(std::move(debug)),
      pending_(std::move(pending)),
      resolver_(strand_),
      timer_(strand_),
      delay_(cfg_.first_delay),
      delay_before_handshake_(cfg_.first_delay) {}

namespace {

TcpEnd tcp_end(const asio::ip::tcp::endpoint& e) {
  TcpEnd end;
  end.port = e.port();
  const auto a = e.address();
  end.address = a.is_v4() ? asio::ip::make_address_v6(asio::ip::v4_mapped, a.to_v4()).to_bytes()
                          : a.to_v6().to_bytes();
  return end;
}

}  // namespace

void EndpointLink::start() {
  asio::post(strand_, [self = shared_from_this()] {
    self->arm_inbox();
    self->do_connect();
  });
}

std::future<void> EndpointLink::stop() {
  auto stopped = std::make_shared<std::promise<void>>();
  auto future = stopped->get_future();
  asio::post(strand_, [self = shared_from_this(), stopped] {
    if (self->state_ != State::Stopped) {
      self->state_ = State::Stopped;
      self->timer_.cancel();
      self->resolver_.cancel();
      self->drop_connection();
      self->held_.reset();
      self->inbox_.cancel_receive();
      self->inbox_.close();
      self->outbox_.reset();
      self->live_after_stop_ = self->live_;
      self->live_.reset();
    }
    // Ready when the last connection goes, which may be at once.
    if (auto live = self->live_after_stop_.lock()) {
      live->stops.push_back(stopped);
    } else {
      stopped->set_value();
    }
  });
  return future;
}

void EndpointLink::do_connect() {
  if (state_ == State::Stopped) return;
  state_ = State::Connecting;
  if (!url_) {
    auto u = parse_ws_url(cfg_.url);
    if (!u) {
      attempt_failed(u.error());
      return;
    }
    url_ = std::move(*u);
  }
  auto c = std::make_shared<Conn>(strand_, live_);
  // The plain client handshake: no Origin (the media endpoint refuses pages), no agent.
  c->ws.set_option(websocket::stream_base::decorator(
      [](websocket::request_type& req) { req.erase(beast::http::field::user_agent); }));
  c->ws.read_message_max(kMaxEndpointMessage);
  // The callback belongs to this connection's stream, so it may use the raw pointer.
  Conn* raw = c.get();
  c->ws.control_callback(
      [debug = debug_, raw, strand = strand_, link = weak_from_this(), conn = std::weak_ptr(c)](
          websocket::frame_type kind, beast::string_view payload) {
        if (!mirror_control_frame(*debug, kind, payload, raw->ws.reason())) return;
        // The endpoint is done with us: the link reconnects at once.
        asio::post(strand, [link, conn] {
          auto self = link.lock();
          auto c = conn.lock();
          if (!self || !c || self->state_ == State::Stopped || c != self->conn_) return;
          self->connection_ended();
        });
      });
  // A closing handshake begins with the close frame (ours after a protocol error, or the
  // answer to the endpoint's) or the teardown; only from then on is there a wait to bound.
  auto closing = [raw, link = weak_from_this()] {
    auto self = link.lock();
    if (!self || !self->conn_ || self->conn_.get() != raw) return;
    if (self->state_ != State::Announcing && self->state_ != State::Relaying) return;
    if (!raw->ws.is_open()) self->arm_watch(self->conn_);
  };
  c->ws.next_layer().on_write(closing);
  c->ws.next_layer().on_teardown(closing);
  beast::get_lowest_layer(c->ws).expires_after(cfg_.attempt_timeout);
  conn_ = c;
  resolver_.async_resolve(
      url_->host, url_->port,
      asio::bind_executor(strand_, [self = shared_from_this(), c](
                                       error_code ec, asio::ip::tcp::resolver::results_type r) {
        self->on_resolve(c, ec, std::move(r));
      }));
}

void EndpointLink::on_resolve(ConnPtr c, error_code ec,
                              asio::ip::tcp::resolver::results_type results) {
  if (state_ == State::Stopped || c != conn_) return;
  if (ec) {
    attempt_failed(ec.message());
    return;
  }
  beast::get_lowest_layer(c->ws).async_connect(
      results, [self = shared_from_this(), c](error_code ec, const asio::ip::tcp::endpoint&) {
        self->on_connect(c, ec);
      });
}

void EndpointLink::on_connect(ConnPtr c, error_code ec) {
  if (state_ == State::Stopped || c != conn_) return;
  if (ec) {
    attempt_failed(ec.message());
    return;
  }
  // Without it, the tail of every large message waits for the peer's delayed ACK (about
  // 40 ms on loopback) before it leaves.
  auto& socket = beast::get_lowest_layer(c->ws).socket();
  error_code ignored;
  socket.set_option(asio::ip::tcp::no_delay(true), ignored);
  // Another local user who took the port first must not receive the user's traffic.
  error_code local_ec, remote_ec;
  const auto local = socket.local_endpoint(local_ec);
  const auto remote = socket.remote_endpoint(remote_ec);
  if (!local_ec && !remote_ec) {
    const auto owner = loopback_endpoint_owner(tcp_end(local), tcp_end(remote));
    if (owner.owner == EndpointOwner::AnotherUser) {
      attempt_failed(owner.detail);
      return;
    }
  }
  c->ws.async_handshake(
      url_->host_header, url_->target,
      [self = shared_from_this(), c](error_code ec) { self->on_handshake(c, ec); });
}

void EndpointLink::on_handshake(ConnPtr c, error_code ec) {
  if (state_ == State::Stopped || c != conn_) return;
  if (ec) {
    attempt_failed(ec.message());
    return;
  }
  beast::get_lowest_layer(c->ws).expires_never();
  // Whatever reached the inbox before this connection was meant for an endpoint that was
  // not there; the first thing the endpoint hears is the presence message.
  while (inbox_.try_receive()) ++dropped_;
  report_dropped();
  state_ = State::Announcing;
  delay_before_handshake_ = delay_;
  delay_ = cfg_.first_delay;
  auto presence = presence_status(cfg_.browser, cfg_.connection_id, velmora::unix_now_ms());
  c->wire.clear();
  append_client_text_frame(c->wire, presence, keys_.next());
  c->write_pending = true;
  c->ws.next_layer().async_write_some(
      asio::buffer(c->wire),
      [self = shared_from_this(), c, presence = std::move(presence)](error_code ec, std::size_t) {
        self->on_presence_written(c, presence, ec);
      });
}

void EndpointLink::on_presence_written(ConnPtr c, const std::string& presence, error_code ec) {
  c->write_pending = false;
  if (state_ == State::Stopped || c != conn_) return;
  if (ec) {
    bridge_log()->info("[sidecar] Failed to send presence message to {}", cfg_.name);
    drop_connection();
    do_connect();
    maybe_arm_inbox();
    return;
  }
  debug_->broadcast(presence);
  outbox_.async_send(presence, [self = shared_from_this(), c](bool) {
    asio::post(self->strand_, [self, c] { self->on_presence_queued(c); });
  });
}

void EndpointLink::on_presence_queued(ConnPtr c) {
  // Queued or not (nobody writes to the extension any more), the link goes on.
  if (state_ == State::Stopped || c != conn_) return;
  start_relaying(c);
}

void EndpointLink::start_relaying(ConnPtr c) {
  state_ = State::Relaying;
  do_read(c);
  if (held_) {
    auto t = std::move(*held_);
    held_.reset();
    do_write(c, std::move(t));
  } else {
    maybe_arm_inbox();
  }
}

void EndpointLink::arm_watch(const ConnPtr& c) {
  // A protocol error makes the stream send a close frame and wait for the endpoint to
  // answer or end the connection, with no time limit of its own: an endpoint that does
  // neither would hold the link, and with it the inbox and the reader of standard input,
  // for good.
  if (c->watch_armed) return;
  c->watch_armed = true;
  c->watch.expires_after(cfg_.close_timeout);
  c->watch.async_wait([self = shared_from_this(), c](error_code ec) { self->on_watch(c, ec); });
}

void EndpointLink::on_watch(ConnPtr c, error_code ec) {
  if (ec || state_ == State::Stopped || c != conn_) return;
  error_code ignored;
  auto& socket = beast::get_lowest_layer(c->ws).socket();
  if (!c->shut_down) {
    bridge_log()->info("[sidecar] {} endpoint did not finish closing: connection dropped",
                       cfg_.name);
    // Shutting the socket ends the stream's wait as if the endpoint had ended the
    // connection, so its read reports why it began to close. Closing the socket under it
    // would make the read report only the socket it no longer has.
    c->shut_down = true;
    socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    c->watch.expires_after(cfg_.close_timeout);
    c->watch.async_wait([self = shared_from_this(), c](error_code ec) { self->on_watch(c, ec); });
    return;
  }
  // The read did not end even so: its error is then of this close, and not logged.
  c->closed_here = true;
  socket.close(ignored);
}

void EndpointLink::do_read(ConnPtr c) {
  c->ws.async_read(c->buffer, [self = shared_from_this(), c](error_code ec, std::size_t n) {
    self->on_read(c, ec, n);
  });
}

void EndpointLink::on_read(ConnPtr c, error_code ec, std::size_t n) {
  if (state_ == State::Stopped || c != conn_) return;
  if (ec) {
    const bool quiet = ec == websocket::error::closed || ec == asio::error::eof ||
                       ec == beast::http::error::end_of_stream;
    if (!quiet && !c->closed_here)
      bridge_log()->info("[sidecar] {} ws error: {}", cfg_.name, ec.message());
    // A connection that ends in an error (a protocol error, the failed close after one)
    // counts as a failed attempt: an endpoint that breaks the protocol would otherwise
    // be reconnected to at once, over and over, each time with a presence message and
    // a log line.
    if (quiet) {
      connection_ended();
    } else {
      connection_failed();
    }
    return;
  }
  if (!c->ws.got_text()) {
    c->buffer.consume(c->buffer.size());
    debug_->broadcast(error_binary(n));
    do_read(c);
    return;
  }
  std::string text = beast::buffers_to_string(c->buffer.data());
  c->buffer.consume(c->buffer.size());
  if (auto id = extract_message_id(text)) pending_->remember(*id, cfg_.route);
  debug_->broadcast(text);
  // With room in the outbox the send completes inside the call, here on the strand: go
  // on at once instead of handing the completion round through the runtime's queue.
  auto inline_result = std::make_shared<std::atomic<int>>(kPending);
  outbox_.async_send(std::move(text), [self = shared_from_this(), c, inline_result](bool ok) {
    int expected = kPending;
    if (inline_result->compare_exchange_strong(expected, ok ? kDoneOk : kDoneFailed)) return;
    asio::post(self->strand_, [self, c, ok] { self->on_outbox_sent(c, ok); });
  });
  const int result = inline_result->exchange(kLater);
  if (result != kPending) on_outbox_sent(c, result == kDoneOk);
}

void EndpointLink::on_outbox_sent(ConnPtr c, bool ok) {
  if (state_ == State::Stopped || c != conn_) return;
  if (!ok) {
    // Nobody writes to the extension any more.
    connection_ended();
    return;
  }
  do_read(c);
}

void EndpointLink::arm_inbox() {
  if (inbox_armed_ || state_ == State::Stopped || !inbox_.valid()) return;
  inbox_armed_ = true;
  // A text already queued is taken here, on the strand; one that comes later is handed
  // over by the sender's thread.
  while (auto t = inbox_.try_receive()) {
    if (state_ == State::Relaying || state_ == State::Announcing) {
      on_inbox(std::move(t));
      return;
    }
    ++dropped_;  // not relaying: see on_inbox
  }
  inbox_.async_receive([self = shared_from_this()](std::optional<std::string> t) {
    asio::post(self->strand_, [self, t = std::move(t)]() mutable { self->on_inbox(std::move(t)); });
  });
}

void EndpointLink::maybe_arm_inbox() {
  if (state_ == State::Announcing || held_ || (conn_ && conn_->write_pending)) return;
  arm_inbox();
}

void EndpointLink::on_inbox(std::optional<std::string> text) {
  inbox_armed_ = false;
  if (state_ == State::Stopped || !text) return;  // stopped, or every sender is gone
  switch (state_) {
    case State::Relaying:
      do_write(conn_, std::move(*text));
      return;
    case State::Announcing:
      held_ = std::move(text);
      return;
    default:
      ++dropped_;
      arm_inbox();
      return;
  }
}

void EndpointLink::do_write(ConnPtr c, std::string text) {
  if (!c->ws.is_open()) {
    // The stream is in its closing handshake: nothing may follow its close frame. The
    // text is lost with the connection (and counted), whose read ends soon and starts the
    // next one.
    ++dropped_;
    return;
  }
  c->write_pending = true;
  c->wire.clear();
  c->writing.clear();
  append_client_text_frame(c->wire, text, keys_.next());
  c->writing.push_back(std::move(text));
  // What is queued behind it, taken a few at a time (in one lock each) while the write
  // is below its bound.
  while (c->wire.size() < kSocketGatherBytes) {
    const std::size_t fit =
        texts_to_take(c->wire.size(), c->writing.size(), kSocketGatherBytes, kMaxTake);
    const std::size_t from = c->writing.size();
    if (inbox_.try_receive_all(c->writing, fit) == 0) break;
    for (std::size_t i = from; i < c->writing.size(); ++i)
      append_client_text_frame(c->wire, c->writing[i], keys_.next());
  }
  c->ws.next_layer().async_write_some(
      asio::buffer(c->wire),
      [self = shared_from_this(), c](error_code ec, std::size_t) { self->on_write(c, ec); });
}

void EndpointLink::on_write(ConnPtr c, error_code ec) {
  c->write_pending = false;
  if (state_ == State::Stopped) return;
  if (c == conn_ && state_ == State::Relaying) {
    if (ec) {
      connection_ended();  // the text is lost; the next connection starts clean
      return;
    }
    for (const auto& t : c->writing) debug_->broadcast(t);
  }
  c->writing.clear();
  maybe_arm_inbox();
}

void EndpointLink::connection_ended() {
  drop_connection();
  do_connect();
  maybe_arm_inbox();
}

void EndpointLink::drop_connection() {
  // A text taken while announcing belonged to this connection; holding it would also stop
  // the inbox from being drained while the next attempt runs.
  if (held_) {
    held_.reset();
    ++dropped_;
  }
  if (!conn_) return;
  error_code ignored;
  conn_->watch.cancel();
  beast::get_lowest_layer(conn_->ws).socket().close(ignored);
  conn_.reset();
}

void EndpointLink::attempt_failed(const std::string& why) {
  drop_connection();
  bridge_log()->info("[sidecar] unable to connect to {} ws {}: {}, retrying in {}s", cfg_.name,
                     velmora::escape_control(cfg_.url), why,
                     std::chrono::duration_cast<std::chrono::seconds>(delay_).count());
  report_dropped();
  wait_and_retry();
}

void EndpointLink::connection_failed() {
  drop_connection();
  delay_ = delay_before_handshake_;
  bridge_log()->info("[sidecar] {} connection failed, retrying in {}s", cfg_.name,
                     std::chrono::duration_cast<std::chrono::seconds>(delay_).count());
  report_dropped();
  wait_and_retry();
  maybe_arm_inbox();
}

void EndpointLink::wait_and_retry() {
  state_ = State::Waiting;
  timer_.expires_after(delay_);
  timer_.async_wait([self = shared_from_this()](error_code ec) { self->on_retry(ec); });
  delay_ = next_delay(delay_, cfg_.max_delay);
}

void EndpointLink::on_retry(error_code ec) {
  if (state_ == State::Stopped || ec == asio::error::operation_aborted) return;
  do_connect();
}

void EndpointLink::report_dropped() {
  if (dropped_ == 0) return;
  bridge_log()->info("[sidecar] {} link not connected: dropped {} message(s) for it", cfg_.name,
                     dropped_);
  dropped_ = 0;
}

}  // namespace tabferry
