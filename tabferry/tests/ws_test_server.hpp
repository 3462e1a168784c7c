#pragma once
// A loopback WebSocket endpoint for tests, on a port chosen by the system. It records
// what each connection receives and sends what the test asks, on the newest connection.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tabferry::testing {

class WsTestServer {
 public:
  enum class Mode {
    Accept,           // plain WebSocket endpoint
    RefuseHandshake,  // answers every upgrade with 403
    Silent,           // accepts TCP and never answers
  };
  explicit WsTestServer(Mode mode = Mode::Accept);
  ~WsTestServer();
  WsTestServer(const WsTestServer&) = delete;
  WsTestServer& operator=(const WsTestServer&) = delete;

  std::uint16_t port() const;
  std::string url() const;

  int tcp_accepts() const;
  int connections() const;  // completed handshakes
  // Texts received on connection `n` (0 = first); binary frames read "<binary N>".
  std::vector<std::string> received(int n) const;
  // All texts received, on every connection, in order.
  std::vector<std::string> all_received() const;
  // Lower-cased header names of the newest upgrade request, in order.
  std::vector<std::string> handshake_fields() const;
  bool wait_for(const std::function<bool()>& cond,
                std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  bool wait_received(std::size_t count,
                     std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  // On the newest connection.
  void send_text(const std::string& text);
  void send_binary(const std::string& data);
  void ping(const std::string& data);
  void close(std::uint16_t code, const std::string& reason);
  // A text frame header announcing more bytes than follow, then the TCP connection ends.
  void cut_mid_message();
  // Ends the TCP connection without a close frame.
  void drop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tabferry::testing
