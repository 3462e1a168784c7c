#pragma once
// A client of tunedock's control channel: one JSON object per line each way.

#include <chrono>
#include <optional>
#include <string>

#include "velmora/expected.hpp"

namespace tunedock::ctl {

class ControlClient {
 public:
  ControlClient() = default;
  ~ControlClient();
  ControlClient(const ControlClient&) = delete;
  ControlClient& operator=(const ControlClient&) = delete;

  // Connects to the socket at `path`.
  velmora::Status connect(const std::string& path);
  // Sends one line (a line end is added).
  velmora::Status send_line(const std::string& line);
  // The next line received, without its line end; nullopt on time-out or end of stream.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout);
  // The file descriptor, for waiting on it together with others.
  int fd() const { return fd_; }
  bool at_end() const { return eof_; }

 private:
  int fd_ = -1;
  std::string buf_;
  bool eof_ = false;
};

}  // namespace tunedock::ctl
