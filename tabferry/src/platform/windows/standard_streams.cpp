// The standard handles read and written with ReadFile and WriteFile: bytes pass
// unchanged, whatever text mode the C runtime would apply, and a length prefix that
// happens to hold 0x0A or 0x1A stays a length.

#include "platform/standard_streams.hpp"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>

#include "velmora/os_error.hpp"

namespace tabferry {

namespace {

// For anything that still goes through the C runtime's streams.
void binary_c_streams() {
  static const bool done = [] {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    return true;
  }();
  (void)done;
}

}  // namespace

ByteSource stdin_source() {
  binary_c_streams();
  return [](char* buf, std::size_t n, std::string& error) -> long {
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30));
    DWORD got = 0;
    if (ReadFile(in, buf, want, &got, nullptr)) return static_cast<long>(got);
    const DWORD code = GetLastError();
    // The browser closing its end of the pipe is the end of the input.
    if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) return 0;
    error = velmora::os_error_text(static_cast<int>(code));
    return -1;
  };
}

ByteSink stdout_sink() {
  binary_c_streams();
  return [](std::string_view bytes) -> velmora::Status {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    while (!bytes.empty()) {
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
      DWORD put = 0;
      if (!WriteFile(out, bytes.data(), want, &put, nullptr))
        return velmora::Error{velmora::last_os_error_text()};
      bytes.remove_prefix(put);
    }
    // WriteFile keeps nothing back, so there is nothing left to flush.
    return velmora::Status::success();
  };
}

// An anonymous pipe cannot be read or written with overlapped I/O, which is all the
// loop's completion port can wait for: a thread reads standard input, another writes
// standard output.
std::unique_ptr<LoopSource> stdin_on_loop(boost::asio::io_context&) {
  return nullptr;
}

std::unique_ptr<LoopSink> stdout_on_loop(boost::asio::io_context&) {
  return nullptr;
}

// Windows has no signal for a closed pipe: the write fails, and the writer logs it.
void keep_running_on_closed_output() {}

}  // namespace tabferry
