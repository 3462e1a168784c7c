#pragma once
// One endpoint link: connects to a local WebSocket endpoint, announces the bridge with
// presence.status, relays texts both ways, and connects again when the connection ends
// (at once after a connection, then after 1 s doubling to 30 s while attempts fail).
//
// While the link is not relaying, texts arriving in its inbox are dropped and counted,
// so a dead endpoint never fills the inbox and holds up the reader of standard input.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client_frames.hpp"
#include "debug_clients.hpp"
#include "routing.hpp"
#include "serial_stream.hpp"
#include "velmora/handoff.hpp"
#include "ws_url.hpp"

namespace tabferry {

struct LinkConfig {
  std::string name;  // "app", "trelvo" or "media"
  std::string url;
  Route route = Route::App;
  std::string connection_id;
  std::string browser;
  std::chrono::milliseconds first_delay{1000};
  std::chrono::milliseconds max_delay{30000};
  // Connecting plus the handshake; an endpoint that accepts and never answers counts as
  // a failed attempt after this.
  std::chrono::milliseconds attempt_timeout{10000};
  // The closing handshake: an endpoint that neither answers the close nor ends its
  // connection is left after this.
  std::chrono::milliseconds close_timeout{5000};
};

inline constexpr std::size_t kMaxEndpointMessage = 64 * 1024 * 1024;

// The wait after `delay` when the next attempt fails too.
std::chrono::milliseconds next_delay(std::chrono::milliseconds delay,
                                     std::chrono::milliseconds max);

class EndpointLink : public std::enable_shared_from_this<EndpointLink> {
 public:
  EndpointLink(boost::asio::io_context& ioc, LinkConfig cfg, velmora::Receiver<std::string> inbox,
               velmora::Sender<std::string> outbox, std::shared_ptr<DebugClients> debug,
               std::shared_ptr<PendingRoutes> pending);

  void start();
  // Drops the connection and lets go of the inbox and the outbox sender, on the link's
  // strand; the future is ready once that has run and every connection the link made is
  // gone (their handlers, aborted by the close, still need the runtime to run). Thread-safe.
  std::future<void> stop();

 private:
  using Strand = boost::asio::strand<boost::asio::io_context::executor_type>;
  using Ws = boost::beast::websocket::stream<SerialStream>;
  // Kept by every connection; the link lets go of it when it stops, and the stops waiting
  // are told when the last connection has gone with it.
  struct LiveConns {
    std::vector<std::shared_ptr<std::promise<void>>> stops;
    ~LiveConns() {
      for (auto& s : stops) s->set_value();
    }
  };
  struct Conn {
    Conn(Strand& s, std::shared_ptr<LiveConns> l) : ws(s), watch(s), live(std::move(l)) {}
    Ws ws;
    // Bounds the closing handshake; armed once it begins.
    boost::asio::steady_timer watch;
    bool watch_armed = false;
    bool shut_down = false;    // the watch shut the socket
    bool closed_here = false;  // the watch closed the socket: its read's error is ours
    boost::beast::flat_buffer buffer;
    // The texts of the write on the way, and their frames.
    std::vector<std::string> writing;
    std::string wire;
    bool write_pending = false;
    std::shared_ptr<LiveConns> live;
  };
  using ConnPtr = std::shared_ptr<Conn>;
  enum class State { Connecting, Waiting, Announcing, Relaying, Stopped };

  void do_connect();
  void on_resolve(ConnPtr c, boost::system::error_code ec,
                  boost::asio::ip::tcp::resolver::results_type results);
  void on_connect(ConnPtr c, boost::system::error_code ec);
  void on_handshake(ConnPtr c, boost::system::error_code ec);
  void on_watch(ConnPtr c, boost::system::error_code ec);
  void attempt_failed(const std::string& why);
  // A connection that ended by the endpoint's fault counts as a failed attempt.
  void connection_failed();
  void wait_and_retry();
  void on_retry(boost::system::error_code ec);
  void on_presence_written(ConnPtr c, const std::string& presence, boost::system::error_code ec);
  void on_presence_queued(ConnPtr c);
  void start_relaying(ConnPtr c);
  void do_read(ConnPtr c);
  void arm_watch(const ConnPtr& c);
  void on_read(ConnPtr c, boost::system::error_code ec, std::size_t n);
  void on_outbox_sent(ConnPtr c, bool ok);
  void arm_inbox();
  void maybe_arm_inbox();
  void on_inbox(std::optional<std::string> text);
  // Writes `text` and every text queued behind it, up to a bound, in one write.
  void do_write(ConnPtr c, std::string text);
  void on_write(ConnPtr c, boost::system::error_code ec);
  void connection_ended();
  void drop_connection();
  void report_dropped();

  Strand strand_;
  LinkConfig cfg_;
  velmora::Receiver<std::string> inbox_;
  velmora::Sender<std::string> outbox_;
  std::shared_ptr<DebugClients> debug_;
  std::shared_ptr<PendingRoutes> pending_;
  boost::asio::ip::tcp::resolver resolver_;
  boost::asio::steady_timer timer_;
  std::optional<WsUrl> url_;
  ConnPtr conn_;
  std::shared_ptr<LiveConns> live_ = std::make_shared<LiveConns>();
  std::weak_ptr<LiveConns> live_after_stop_;
  State state_ = State::Connecting;
  std::chrono::milliseconds delay_;
  // The delay before the handshake that opened the current connection, for when that
  // connection turns out to be a failure too.
  std::chrono::milliseconds delay_before_handshake_;
  std::optional<std::string> held_;  // taken from the inbox while announcing
  bool inbox_armed_ = false;
  std::uint64_t dropped_ = 0;
  MaskKeys keys_;
};

}  // namespace tabferry
