#include "platform/standard_streams.hpp"

#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "velmora/os_error.hpp"

namespace tabferry {

ByteSource stdin_source() {
  return [](char* buf, std::size_t n, std::string& error) -> long {
    for (;;) {
      ssize_t r = ::read(STDIN_FILENO, buf, n);
      if (r >= 0) return static_cast<long>(r);
      if (errno == EINTR) continue;
      // A pipe the browser closed is the end of the input, not a failure.
      if (errno == EPIPE) return 0;
      error = velmora::last_os_error_text();
      return -1;
    }
  };
}

ByteSink stdout_sink() {
  return [](std::string_view bytes) -> velmora::Status {
    while (!bytes.empty()) {
      ssize_t r = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
      if (r < 0) {
        if (errno == EINTR) continue;
        return velmora::Error{velmora::last_os_error_text()};
      }
      bytes.remove_prefix(static_cast<std::size_t>(r));
    }
    return velmora::Status::success();
  };
}

void keep_running_on_closed_output() {
  std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace tabferry
