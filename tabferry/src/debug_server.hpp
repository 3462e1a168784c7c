#pragma once
// The debug WebSocket server on 127.0.0.1: every connected client sees the bridge's
// mirrored traffic, and its text frames go to the "app" endpoint. Web pages are kept
// out: a handshake that carries an Origin header is refused.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "debug_clients.hpp"
#include "velmora/handoff.hpp"

namespace tabferry {

class DebugSession;

// A connection that has not sent its handshake by then is dropped.
inline constexpr std::chrono::seconds kDebugHandshakeTimeout{10};

class DebugServer : public std::enable_shared_from_this<DebugServer> {
 public:
  DebugServer(boost::asio::io_context& ioc, std::uint16_t port, std::shared_ptr<DebugClients> debug,
              velmora::Sender<std::string> app_inbox,
              std::chrono::milliseconds handshake_timeout = kDebugHandshakeTimeout);

  // Binds and accepts; a failure is logged and ends the server (the bridge goes on).
  void start();
  // Closes the listener and every connection, and waits until that is done. Must be
  // called while the io_context runs, from outside it.
  void stop();

 private:
  friend class DebugSession;
  using Strand = boost::asio::strand<boost::asio::io_context::executor_type>;

  void do_accept();
  void on_accept(boost::system::error_code ec, boost::asio::ip::tcp::socket socket);
  // Ends the server with the log line; clients already connected stay.
  void fail(const std::string& why);

  boost::asio::io_context& ioc_;
  Strand strand_;
  std::uint16_t port_;
  std::chrono::milliseconds handshake_timeout_;
  std::shared_ptr<DebugClients> debug_;
  velmora::Sender<std::string> app_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::vector<std::weak_ptr<DebugSession>> sessions_;
  bool ended_ = false;
};

}  // namespace tabferry
