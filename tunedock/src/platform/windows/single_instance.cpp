// One instance per user on Windows: a named pipe that only the first instance can create
// (FILE_FLAG_FIRST_PIPE_INSTANCE), named after the program and the user's SID, open to
// this user alone and to no remote client. A later start connects to it, checks that the
// server runs as the same user, says "show" and waits for "ok".

#include "platform/single_instance.hpp"

#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include <chrono>
#include <optional>
#include <thread>

#include "platform/windows/process_user.hpp"
#include "platform/windows/win_util.hpp"
#include "velmora/log.hpp"
#include "velmora/thread_name.hpp"
#include "velmora/windows/security.hpp"

namespace tunedock::platform {

namespace fs = std::filesystem;
using velmora::Error;
using velmora::Expected;

namespace {

const velmora::log::Logger& lg() {
  static const auto l = velmora::log::target("tunedock_lib");
  return l;
}

constexpr char kHello[] = "show\n";
constexpr char kAck[] = "ok\n";
constexpr auto kHandOverWait = std::chrono::seconds(5);
constexpr DWORD kReplyWaitMs = 2000;
constexpr DWORD kHelloWaitMs = 1000;

// Waits for an overlapped operation begun on `h`; false when it failed or did not end
// within `ms` (it is then cancelled and waited for, so `ov` may go).
bool finish(HANDLE h, OVERLAPPED& ov, BOOL started, DWORD ms, DWORD& n) {
  if (!started && GetLastError() != ERROR_IO_PENDING) return false;
  if (WaitForSingleObject(ov.hEvent, ms) != WAIT_OBJECT_0) {
    CancelIoEx(h, &ov);
    GetOverlappedResult(h, &ov, &n, TRUE);
    return false;
  }
  return GetOverlappedResult(h, &ov, &n, FALSE) != FALSE;
}

// Reads one short line within `ms`; empty on time-out, error or end.
std::string read_line(HANDLE h, DWORD ms) {
  const win::UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event) return {};
  const auto deadline = GetTickCount64() + ms;
  std::string line;
  while (line.size() < 64) {
    const auto now = GetTickCount64();
    if (now >= deadline) return {};
    char c = 0;
    OVERLAPPED ov{};
    ov.hEvent = event.get();
    DWORD n = 0;
    const BOOL started = ReadFile(h, &c, 1, nullptr, &ov);
    if (!finish(h, ov, started, static_cast<DWORD>(deadline - now), n) || n != 1) return {};
    line += c;
    if (c == '\n') return line;
  }
  return {};
}

bool write_all(HANDLE h, std::string_view s) {
  const win::UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event) return false;
  OVERLAPPED ov{};
  ov.hEvent = event.get();
  DWORD n = 0;
  const BOOL started = WriteFile(h, s.data(), static_cast<DWORD>(s.size()), nullptr, &ov);
  return finish(h, ov, started, kReplyWaitMs, n) && n == s.size();
}

// The pipe's name: the program's identifier and the user's SID, so that two users of one
// machine each have their own instance.
Expected<std::wstring> pipe_name(const std::string& identifier) {
  const auto sid = win::own_user_sid();
  if (!sid) return Error{"this process's user cannot be read: " + win::last_error().text()};
  win::LocalMemory<wchar_t> text;
  if (!ConvertSidToStringSidW(const_cast<char*>(sid->data()), text.put()))
    return Error{"this process's user cannot be written: " + win::last_error().text()};
  return L"\\\\.\\pipe\\" + win::wide(identifier) + L"-" + text.get();
}

// One hand-over attempt: connect, check that the server runs as this user, say hello and
// wait for the answer.
bool try_hand_over(const std::wstring& name) {
  const win::UniqueHandle pipe(
      CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                  FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
  if (!pipe) {
    if (GetLastError() == ERROR_PIPE_BUSY) WaitNamedPipeW(name.c_str(), 200);
    return false;
  }
  ULONG server = 0;
  if (!GetNamedPipeServerProcessId(pipe.get(), &server) || !win::runs_as_us(server)) return false;
  // The user started this one, so it may bring a window to the front: it lets the running
  // instance do so for it (a program in the background would be refused).
  AllowSetForegroundWindow(server);
  return write_all(pipe.get(), kHello) && read_line(pipe.get(), kReplyWaitMs) == kAck;
}

class PipeSingleInstance final : public SingleInstance {
 public:
  PipeSingleInstance(win::UniqueHandle pipe, win::UniqueHandle stop, const std::wstring& name,
                     std::function<void()> on_second)
      : pipe_(std::move(pipe)),
        stop_(std::move(stop)),
        address_(name),
        on_second_(std::move(on_second)) {}
  ~PipeSingleInstance() override {
    SetEvent(stop_.get());
    if (thread_.joinable()) thread_.join();
  }
  PipeSingleInstance(const PipeSingleInstance&) = delete;
  PipeSingleInstance& operator=(const PipeSingleInstance&) = delete;

  const fs::path& address() const override { return address_; }

  void start() {
    thread_ = std::thread([this] {
      velmora::set_thread_name("single-instance");
      serve();
    });
  }

 private:
  void serve();
  void serve_one();

  win::UniqueHandle pipe_;
  win::UniqueHandle stop_;
  fs::path address_;
  std::function<void()> on_second_;
  std::thread thread_;
};

void PipeSingleInstance::serve() {
  const win::UniqueHandle connected(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!connected) {
    lg()->error("single instance: {}", win::last_error().text());
    return;
  }
  for (;;) {
    OVERLAPPED ov{};
    ov.hEvent = connected.get();
    ResetEvent(connected.get());
    if (!ConnectNamedPipe(pipe_.get(), &ov)) {
      const DWORD e = GetLastError();
      if (e == ERROR_IO_PENDING) {
        const HANDLE waits[2] = {connected.get(), stop_.get()};
        if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
          CancelIoEx(pipe_.get(), &ov);
          DWORD n = 0;
          GetOverlappedResult(pipe_.get(), &ov, &n, TRUE);
          return;
        }
        DWORD n = 0;
        if (!GetOverlappedResult(pipe_.get(), &ov, &n, FALSE)) {
          DisconnectNamedPipe(pipe_.get());
          continue;
        }
      } else if (e != ERROR_PIPE_CONNECTED) {
        lg()->error("single instance: waiting for a later start failed: {}",
                    win::win32_error(e).text());
        return;
      }
    }
    serve_one();
    DisconnectNamedPipe(pipe_.get());
    if (WaitForSingleObject(stop_.get(), 0) == WAIT_OBJECT_0) return;
  }
}

void PipeSingleInstance::serve_one() {
  ULONG client = 0;
  if (!GetNamedPipeClientProcessId(pipe_.get(), &client) || !win::runs_as_us(client)) {
    lg()->warn("single instance: refused a connection from another user");
    return;
  }
  if (read_line(pipe_.get(), kHelloWaitMs) != kHello) return;
  (void)write_all(pipe_.get(), kAck);
  try {
    if (on_second_) on_second_();
  } catch (const std::exception& e) {
    lg()->error("single instance: the hand-over failed: {}", e.what());
  }
}

// The first instance of the pipe, open to this user alone; nothing when another instance
// holds the name (or the pipe cannot be made: `why` says).
win::UniqueHandle create_first(const std::wstring& name, std::string& why) {
  auto sd = win::user_only_security();
  if (!sd) {
    why = sd.error();
    return {};
  }
  SECURITY_ATTRIBUTES sa{sizeof sa, sd->get(), FALSE};
  win::UniqueHandle pipe(CreateNamedPipeW(
      name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 64, 64, 0,
      &sa));
  if (!pipe) why = win::last_error().text();
  return pipe;
}

}  // namespace

Expected<SingleInstance::Acquired> SingleInstance::acquire(const std::string& identifier,
                                                           std::function<void()> on_second) {
  auto name = pipe_name(identifier);
  if (!name) return Error{name.error()};
  // Windows documents ERROR_ACCESS_DENIED for a second first instance, Wine answers
  // ERROR_PIPE_BUSY: any failure to create it counts as another instance, to be reached.
  // The running one may be ending meanwhile: then the name is free to take again.
  std::string why;
  const auto deadline = std::chrono::steady_clock::now() + kHandOverWait;
  for (;;) {
    if (win::UniqueHandle pipe = create_first(*name, why)) {
      win::UniqueHandle stop(CreateEventW(nullptr, TRUE, FALSE, nullptr));
      if (!stop) return Error{"cannot make an event: " + win::last_error().text()};
      auto self = std::make_unique<PipeSingleInstance>(std::move(pipe), std::move(stop), *name,
                                                       std::move(on_second));
      self->start();
      return Acquired{std::move(self)};
    }
    if (try_hand_over(*name)) return Acquired{HandedOver{}};
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return Error{"another instance is running but did not answer on " + win::narrow(*name) + " (" +
               why + ")"};
}

}  // namespace tunedock::platform
