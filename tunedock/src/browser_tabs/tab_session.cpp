#include "browser_tabs/tab_session.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <deque>
#include <functional>
#include <string>

#include "browser_tabs/handshake.hpp"
#include "browser_tabs/log_text.hpp"
#include "browser_tabs/tabs_log.hpp"
#include "platform/peer_user.hpp"
#include "velmora/log.hpp"

namespace tunedock::browser_tabs {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using beast::error_code;

namespace {

constexpr std::size_t kUnreadableCut = 200;

}  // namespace

class TabSession : public std::enable_shared_from_this<TabSession> {
 public:
  TabSession(asio::io_context& ioc, tcp::socket socket, std::shared_ptr<TabsState> state,
             const TabsServerOptions& options)
      : ioc_(ioc), ws_(std::move(socket)), state_(std::move(state)), options_(options) {}

  void run() {
    if (!peer_is_welcome()) return;
    do_read_request();
  }

  // Ends the connection: unregisters it, closes its outbox and its socket. Pending
  // operations then complete with errors that nobody reports. Safe to call twice.
  void finish() {
    if (ended_) return;
    ended_ = true;
    if (conn_id_ != 0) unregister_connection(*state_, conn_id_);
    if (outbox_) outbox_->close();
    watch_.cancel();
    error_code ec;
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ec);
    beast::get_lowest_layer(ws_).socket().close(ec);
  }

 private:
  // Only programs of this user may report the user's tabs and take their commands.
  bool peer_is_welcome() {
    error_code ec;
    auto& sock = beast::get_lowest_layer(ws_).socket();
    const auto ours = sock.local_endpoint(ec);
    const auto theirs = ec ? tcp::endpoint{} : sock.remote_endpoint(ec);
    if (ec || !ours.address().is_v4() || !theirs.address().is_v4()) {
      refuse("its owner cannot be told (" + (ec ? ec.message() : "not IPv4") + ")");
      return false;
    }
    const velmora::Ipv4End o{ours.address().to_v4().to_uint(), ours.port()};
    const velmora::Ipv4End t{theirs.address().to_v4().to_uint(), theirs.port()};
    const auto same = options_.peer_check ? options_.peer_check(o, t)
                                          : platform::loopback_peer_is_same_user(o, t);
    if (!same) {
      refuse("its owner cannot be told (" + same.error() + ")");
      return false;
    }
    if (!*same) {
      refuse("it comes from another user's program");
      return false;
    }
    return true;
  }

  // Reads the opening request up to the blank line that ends it and not one byte
  // further: what the client sent in the same packet (its presence, say) belongs to the
  // WebSocket and is read from the socket once the connection is accepted.
  void do_read_request() {
    beast::get_lowest_layer(ws_).expires_after(options_.handshake_timeout);
    asio::async_read(
        beast::get_lowest_layer(ws_), asio::dynamic_buffer(head_),
        [this](const error_code& ec, std::size_t) -> std::size_t {
          if (ec || head_.ends_with("\r\n\r\n") || head_.size() >= options_.max_header_bytes)
            return 0;
          // As many bytes as can still belong to the head, whatever they are.
          if (head_.ends_with("\r\n\r")) return 1;
          if (head_.ends_with("\r\n")) return 2;
          if (head_.ends_with("\r")) return 3;
          return 4;
        },
        beast::bind_front_handler(&TabSession::on_read_request, shared_from_this()));
  }

  void on_read_request(error_code ec, std::size_t) {
    if (ended_) return;
    if (!ec && !head_.ends_with("\r\n\r\n")) ec = http::error::header_limit;
    if (ec) return refuse(handshake_error_text(ec));
    http::request_parser<http::empty_body> parser;
    parser.header_limit(static_cast<std::uint32_t>(options_.max_header_bytes));
    parser.eager(false);
    parser.put(asio::buffer(head_), ec);
    if (ec && ec != http::error::need_more) return refuse(ec.message());
    if (!parser.is_done()) return refuse("not a WebSocket upgrade: the request has a body");
    request_ = parser.release();
    head_.clear();
    head_.shrink_to_fit();
    auto decision = decide_handshake(request_);
    switch (decision.verdict) {
      case HandshakeVerdict::NotAnUpgrade:
        return refuse(decision.reason);
      case HandshakeVerdict::Refused:
        refusal_reason_ = decision.reason;
        asio::async_write(
            beast::get_lowest_layer(ws_), asio::buffer(kRefusalBytes.data(), kRefusalBytes.size()),
            beast::bind_front_handler(&TabSession::on_refusal_written, shared_from_this()));
        return;
      case HandshakeVerdict::Accept:
        break;
    }
    ws_.read_message_max(options_.max_message_bytes);
    ws_.write_buffer_bytes(options_.write_buffer_bytes);
    ws_.auto_fragment(false);
    ws_.text(true);
    ws_.async_accept(request_,
                     beast::bind_front_handler(&TabSession::on_accept, shared_from_this()));
  }

  void on_refusal_written(error_code, std::size_t) {
    if (ended_) return;
    refuse(refusal_reason_);
  }

  void refuse(const std::string& why) {
    lg()->warn("refused a browser tabs connection: {}", why);
    finish();
  }

  std::string handshake_error_text(const error_code& ec) const {
    if (ec == beast::error::timeout) {
      return "no complete opening handshake within " +
             std::to_string(options_.handshake_timeout.count()) + " ms";
    }
    return ec.message();
  }

  void on_accept(error_code ec) {
    if (ended_) return;
    if (ec) return refuse(handshake_error_text(ec));
    // The handshake deadline is over; from now on only the closing handshake is timed,
    // and an idle bridge may stay connected as long as it likes.
    beast::get_lowest_layer(ws_).expires_never();
    ws_.set_option(websocket::stream_base::timeout{options_.handshake_timeout,
                                                   websocket::stream_base::none(), false});
    outbox_ = std::make_shared<Outbox>([&ioc = ioc_, weak = weak_from_this()] {
      asio::post(ioc, [weak] {
        if (auto self = weak.lock()) self->flush_outbox();
      });
    });
    conn_id_ = register_connection(*state_, outbox_);
    // The control callback sees a Close before the layer answers it and waits for the
    // peer to end the TCP connection.
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
      if (kind == websocket::frame_type::close) got_close_ = true;
    });
    accepted_at_ = std::chrono::steady_clock::now();
    do_watch();
    do_read();
  }

  // Looks at the connection every `watch_interval`: a closing handshake that the peer
  // does not finish, and a connection that never announces itself, are ended.
  void do_watch() {
    watch_.expires_after(options_.watch_interval);
    watch_.async_wait([weak = weak_from_this()](error_code ec) {
      if (ec) return;
      if (auto self = weak.lock()) self->on_watch();
    });
  }

  void on_watch() {
    if (ended_) return;
    const auto now = std::chrono::steady_clock::now();
    if (!ws_.is_open()) {
      // After a Close or a protocol error the layer waits for the peer to end the TCP
      // connection, without a limit of its own. Ending our receiving side lets it
      // finish as if the peer had; should even that not end the read, the socket goes.
      if (!closing_since_) {
        closing_since_ = now;
      } else if (now - *closing_since_ >= options_.closing_timeout) {
        if (cut_receiving_) {
          lg()->info("browser tabs connection closed: the closing handshake did not end");
          return finish();
        }
        cut_receiving_ = true;
        closing_since_ = now;
        error_code ignored;
        beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_receive, ignored);
      }
    } else if (!announced_ && now - accepted_at_ >= options_.announce_timeout) {
      lg()->info("browser tabs connection closed: no presence or tab report within {} ms",
                 options_.announce_timeout.count());
      return finish();
    }
    do_watch();
  }

  void do_read() {
    ws_.async_read(buffer_, beast::bind_front_handler(&TabSession::on_read, shared_from_this()));
  }

  void on_read(error_code ec, std::size_t) {
    if (ended_) return;
    if (ec == websocket::error::closed || (ec && got_close_)) return finish();
    if (ec) {
      lg()->info("browser tabs connection closed: {}", ec.message());
      return finish();
    }
    if (ws_.got_text()) {
      std::string text = beast::buffers_to_string(buffer_.data());
      auto frame = read_frame(text);
      if (!frame) {
        lg()->warn("unreadable frame from the browser: {}", log_safe_excerpt(text, kUnreadableCut));
      } else {
        if (frame->type == "presence.status" || frame->type == "media.tabs") announced_ = true;
        handle_frame(*state_, conn_id_, *frame);
      }
    } else {
      lg()->debug("ignored a binary message of {} bytes from the browser", buffer_.size());
    }
    buffer_.consume(buffer_.size());
    do_read();
  }

  void flush_outbox() {
    if (ended_) return;
    bool idle = write_q_.empty();
    for (auto& text : outbox_->take_all()) write_q_.push_back(std::move(text));
    if (idle && !write_q_.empty()) do_write();
  }

  // One write in flight; the next starts when it completes.
  void do_write() {
    ws_.async_write(asio::buffer(write_q_.front()),
                    beast::bind_front_handler(&TabSession::on_write, shared_from_this()));
  }

  void on_write(error_code ec, std::size_t) {
    if (ended_) return;
    if (ec) return finish();
    write_q_.pop_front();
    if (!write_q_.empty()) do_write();
  }

  asio::io_context& ioc_;
  websocket::stream<beast::tcp_stream> ws_;
  std::shared_ptr<TabsState> state_;
  const TabsServerOptions& options_;
  beast::flat_buffer buffer_;
  std::string head_;  // the opening request as read
  UpgradeRequest request_;
  std::string refusal_reason_;
  std::shared_ptr<Outbox> outbox_;
  std::deque<std::string> write_q_;
  std::uint64_t conn_id_ = 0;
  bool ended_ = false;
  asio::steady_timer watch_{ioc_};
  std::chrono::steady_clock::time_point accepted_at_;
  bool announced_ = false;  // a presence or a tab report came
  bool got_close_ = false;  // the peer sent a Close
  std::optional<std::chrono::steady_clock::time_point> closing_since_;
  bool cut_receiving_ = false;
};

void serve_tab_connection(std::shared_ptr<TabsState> state, asio::io_context& ioc, tcp::socket sock,
                          const TabsServerOptions& options,
                          const std::function<void(std::function<void()>)>& on_started) {
  std::shared_ptr<TabSession> session;
  try {
    // Requests and answers are small frames that should leave at once.
    error_code ignored;
    sock.set_option(tcp::no_delay(true), ignored);
    session = std::make_shared<TabSession>(ioc, std::move(sock), std::move(state), options);
    on_started([&ioc, weak = std::weak_ptr<TabSession>(session)] {
      asio::post(ioc, [weak] {
        if (auto s = weak.lock()) s->finish();
      });
    });
    session->run();
    ioc.run();
  } catch (const std::exception& e) {
    // Out of memory or a failing socket call outside the handlers' error codes: this
    // connection ends, the server and the other connections go on.
    lg()->error("browser tabs connection failed: {}", e.what());
  }
  if (session) session->finish();
  on_started({});
}

}  // namespace tunedock::browser_tabs
