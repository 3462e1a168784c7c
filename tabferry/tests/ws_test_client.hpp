#pragma once
// A blocking WebSocket client for tests, with a time limit on every read.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tabferry::testing {

class WsTestClient {
 public:
  ~WsTestClient();
  WsTestClient(const WsTestClient&) = delete;
  WsTestClient& operator=(const WsTestClient&) = delete;

  // Connects and completes the handshake with the extra header fields; the error's text
  // when that fails.
  static std::unique_ptr<WsTestClient> connect(std::uint16_t port,
                                               const std::map<std::string, std::string>& fields,
                                               std::string* error = nullptr);
  // Retries until the port accepts (the program under test may still be starting).
  static std::unique_ptr<WsTestClient> connect_when_up(std::uint16_t port);

  void send_text(const std::string& t);
  void send_binary(const std::string& data);
  void ping(const std::string& data);
  // Without a code the close frame carries no payload.
  void close(std::optional<std::uint16_t> code, const std::string& reason = "");

  // The next text frame; nothing when none came in time or the connection ended.
  std::optional<std::string> read_text(std::chrono::milliseconds t = std::chrono::seconds(5));
  // Texts until `n` arrived or time ran out.
  std::vector<std::string> read_texts(std::size_t n,
                                      std::chrono::milliseconds t = std::chrono::seconds(5));
  // Reads until `wanted` arrives; false when it did not in time.
  bool read_until(const std::string& wanted, std::chrono::milliseconds t = std::chrono::seconds(5));
  // Sends `tag` and reads until it comes back: the server has registered this client by
  // then, for a server that mirrors a client's texts back to it.
  bool sync(const std::string& tag);
  // Payloads of the pongs received during reads so far.
  const std::vector<std::string>& pongs() const;
  // True when the server ended the connection (read until then, at most `t`).
  bool wait_closed(std::chrono::milliseconds t = std::chrono::seconds(5));

 private:
  WsTestClient();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A loopback port nothing listens on at the moment of the call.
std::uint16_t free_port();
// Sends raw bytes to the port and returns what comes back until the server closes.
std::string raw_exchange(std::uint16_t port, const std::string& bytes);

}  // namespace tabferry::testing
