#pragma once
// The system's side of the link between the program and its page host: the socket pair
// and the process, its reading, writing and waiting, and the end of the process.

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/expected.hpp"

namespace tunedock::shell::gtk {

struct PageProcess {
  int pid = -1;
  int fd = -1;  // the program's end of the socket: non-blocking, closed on exec
};

// Starts `exe` with `args`, handing it the other end of a new socket pair as its fd 3
// (named in its environment as TUNEDOCK_PAGES_FD, the program's pid as
// TUNEDOCK_PAGES_PARENT).
velmora::Expected<PageProcess> start_page_process(const std::filesystem::path& exe,
                                                  const std::vector<std::string>& args);

// The page host's own end of the link, named by its environment; -1 when none is.
int inherited_link_fd();
// Makes the page host end with a SIGTERM when the program that started it ends (strictly,
// the thread that started it: the program's main thread, which lasts as long as it does).
void end_with_parent();

enum class ReadResult { Data, Nothing, Closed };
// Appends what can be read now without waiting.
ReadResult read_some(int fd, std::string& out);
// Writes what can be written now without waiting: how much; -1 when the peer is gone.
long write_some(int fd, std::string_view bytes);

struct Ready {
  bool in = false;
  bool out = false;
  bool closed = false;  // hung up or failed
};
// Waits up to `timeout` (negative: without end) for the socket to be readable (when
// `want_in`) or writable (when `want_out`), or to hang up.
Ready wait_ready(int fd, bool want_in, bool want_out, std::chrono::milliseconds timeout);

void close_fd(int fd);

// Waits up to `grace` for the process to end, then kills it (SIGKILL) and waits for it:
// how it ended ("exited with code 1", "killed by signal 9 (Killed)").
std::string reap(int pid, std::chrono::milliseconds grace);

}  // namespace tunedock::shell::gtk
