// tunedock's control channel for a program that cannot open a Windows pipe (a native test
// runner driving tunedock.exe under Wine): joins this program's standard input and output
// to the pipe named by its argument.
//
//   control_relay.exe \\.\pipe\NAME
//
// It waits up to a minute for the pipe to appear (or to have a free instance), then says
// "connected" on standard error. Bytes from standard input go to the pipe as they come;
// bytes from the pipe go to standard output. The end of standard input ends the relay
// (exit 0); the channel closing the connection ends it with 3; a pipe that never comes,
// with 2.

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "velmora/windows/text.hpp"

namespace {

using velmora::win::wide;

constexpr DWORD kConnectWaitMs = 60000;

void say(const char* text) {
  DWORD n = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(std::strlen(text)), &n,
            nullptr);
}

HANDLE connect(const std::wstring& name) {
  const ULONGLONG deadline = GetTickCount64() + kConnectWaitMs;
  for (;;) {
    HANDLE pipe = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, nullptr);
    if (pipe != INVALID_HANDLE_VALUE) return pipe;
    const DWORD e = GetLastError();
    if (GetTickCount64() >= deadline) return INVALID_HANDLE_VALUE;
    if (e == ERROR_PIPE_BUSY) {
      WaitNamedPipeW(name.c_str(), 1000);
    } else if (e == ERROR_FILE_NOT_FOUND) {
      Sleep(100);
    } else {
      return INVALID_HANDLE_VALUE;
    }
  }
}

// One overlapped transfer on the pipe, waited for; the bytes moved, or -1 on error.
long long transfer(HANDLE pipe, HANDLE event, bool write, void* data, DWORD size) {
  OVERLAPPED ov{};
  ov.hEvent = event;
  DWORD n = 0;
  const BOOL done =
      write ? WriteFile(pipe, data, size, nullptr, &ov) : ReadFile(pipe, data, size, nullptr, &ov);
  if (!done && GetLastError() != ERROR_IO_PENDING) return -1;
  if (!GetOverlappedResult(pipe, &ov, &n, TRUE)) return -1;
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    say("usage: control_relay.exe \\\\.\\pipe\\NAME\n");
    return 2;
  }
  const HANDLE pipe = connect(wide(argv[1]));
  if (pipe == INVALID_HANDLE_VALUE) {
    say("relay: cannot connect to the pipe\n");
    return 2;
  }
  say("connected\n");

  // Standard input to the pipe, on a thread of its own.
  std::thread([pipe] {
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    char buf[65536];
    for (;;) {
      DWORD n = 0;
      if (!ReadFile(in, buf, sizeof buf, &n, nullptr) || n == 0) ExitProcess(0);
      for (DWORD off = 0; off < n;) {
        const long long m = transfer(pipe, event, true, buf + off, n - off);
        if (m <= 0) {
          say("relay: the channel closed\n");
          ExitProcess(3);
        }
        off += static_cast<DWORD>(m);
      }
    }
  }).detach();

  // The pipe to standard output.
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  char buf[65536];
  for (;;) {
    const long long n = transfer(pipe, event, false, buf, sizeof buf);
    if (n <= 0) break;
    for (DWORD off = 0; off < n;) {
      DWORD m = 0;
      if (!WriteFile(out, buf + off, static_cast<DWORD>(n) - off, &m, nullptr)) ExitProcess(4);
      off += m;
    }
  }
  say("relay: the channel closed\n");
  ExitProcess(3);
}
