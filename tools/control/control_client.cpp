/*
 * Implements the line client over a Unix stream socket. connect replaces any earlier socket and
 * resets the buffer. send_line loops until the whole line is sent. read_line returns lines already
 * in buf_ before reading more, polls up to the deadline, and marks end of stream in eof_. After
 * that only buffered whole lines come back; a trailing piece without a line end is not returned.
 */
#include "control_client.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tunedock::ctl {

ControlClient::~ControlClient() {
  if (fd_ >= 0) ::close(fd_);
}

velmora::Status ControlClient::connect(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // sun_path must also hold the terminating NUL, so a path that fills it exactly is refused.
  if (path.size() >= sizeof addr.sun_path) return velmora::Error{"socket path too long: " + path};
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return velmora::Error{std::string("socket: ") + std::strerror(errno)};
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    const int e = errno;
    ::close(fd);
    return velmora::Error{"connecting to " + path + ": " + std::strerror(e)};
  }
  // The old socket is closed only after the new one connects; on any failure the previous
  // connection stays.
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  buf_.clear();
  eof_ = false;
  return {};
}

velmora::Status ControlClient::send_line(const std::string& line) {
  std::string out = line + "\n";
  std::size_t done = 0;
  while (done < out.size()) {
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of SIGPIPE.
    ssize_t n = ::send(fd_, out.data() + done, out.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return velmora::Error{std::string("sending: ") + std::strerror(errno)};
    done += static_cast<std::size_t>(n);
  }
  return {};
}

std::optional<std::string> ControlClient::read_line(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (auto nl = buf_.find('\n'); nl != std::string::npos) {
      std::string line = buf_.substr(0, nl);
      buf_.erase(0, nl + 1);
      return line;
    }
    if (eof_) return std::nullopt;
    // Looks at the socket at least once, so a zero time-out still takes what has arrived.
    const auto left = std::max<std::chrono::milliseconds::rep>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                 std::chrono::steady_clock::now())
               .count());
    pollfd p{fd_, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    // Zero is the timeout; any other poll error also yields nullopt.
    if (r <= 0) return std::nullopt;
    char chunk[4096];
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    // Both a closed peer (0) and a read error end the stream. The loop goes round to hand out any
    // whole lines still buffered.
    if (n <= 0) {
      eof_ = true;
      continue;
    }
    buf_.append(chunk, static_cast<std::size_t>(n));
  }
}

}  // namespace tunedock::ctl
