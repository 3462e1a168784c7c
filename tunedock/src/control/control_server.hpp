#pragma once
// The control channel's server: a local socket or pipe open to this user alone
// (transport.hpp) that any number of clients may use at once. Requests go to the handler registered
// for their `op`; lines without a request go to every connected client.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "control/protocol.hpp"
#include "velmora/expected.hpp"

namespace tunedock::control {

inline constexpr const char* kControlEnv = "TUNEDOCK_CONTROL";

// The answer of a request: its value, or an error text.
using Answer = velmora::Expected<Json>;
// Answers a request; callable from any thread, once.
using Reply = std::function<void(Answer)>;
// Serves one request of its op; called on the channel's thread, must not block.
using OpHandler = std::function<void(const Request& request, Reply reply)>;

class ControlServer {
 public:
  ControlServer();
  ~ControlServer();
  ControlServer(const ControlServer&) = delete;
  ControlServer& operator=(const ControlServer&) = delete;

  // Registers the handler of an op; before start() only.
  void add_op(std::string op, OpHandler handler);

  // Listens at `path` (a socket's path, or a pipe's name on Windows) and serves on the
  // thread "control". A socket left there by a program that is gone is replaced; anything
  // else at the path, or a pipe name another program holds, is an error.
  velmora::Status start(const std::filesystem::path& path);
  // Sends the line to every connected client; callable from any thread.
  void broadcast(const Json& line);
  // Closes every connection, gives the address up and joins the thread.
  void stop();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace tunedock::control
