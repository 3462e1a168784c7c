// A stand-in browser for the Wine tests, built with mingw. Copied under a browser's
// name (chrome.exe, ...), it owns real windows and starts the bridge the way a browser
// starts its native-messaging host: as a child that inherits its standard handles.
//
//   fake_browser.exe [--control DIR] [--spawn PROGRAM [ARGS...]]
//
// With --control, DIR/windows.txt lists the windows to create at start, one per line:
//   <thread> <visible 0|1> <title in UTF-8>
// Each window thread (0, 1, ...) runs its own message loop. Once they exist, DIR/ready.txt
// lists them, one line each: "<hwnd> <thread id>". Then every DIR/request-<n>.txt (n = 1,
// 2, ...) is carried out in turn and answered in DIR/reply-<n>.txt:
//   open <thread> <visible> <title>   a new window; answers "<hwnd> <thread id>"
//   foreground                        answers GetForegroundWindow()
//   activate <hwnd>                   makes a window the foreground one; answers "ok"
//   close <hwnd>                      destroys a window; answers "ok"
//   notify-destroy <hwnd>             raises EVENT_OBJECT_DESTROY for it; answers "ok"
//   active <thread id>                answers the thread's active window (GetGUIThreadInfo)
// With --spawn, PROGRAM runs as a child with this process's standard handles; this
// program ends with the child's exit code. Without it, it runs until DIR/quit exists.

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "velmora/windows/handle.hpp"
#include "velmora/windows/text.hpp"

namespace {

using velmora::win::narrow;
using velmora::win::UniqueHandle;
using velmora::win::wide;

constexpr UINT kOpenWindow = WM_APP + 1;
constexpr UINT kActivate = WM_APP + 2;

long long handle_number(HWND h) {
  return static_cast<long long>(reinterpret_cast<std::intptr_t>(h));
}

// Written whole, then renamed: the test never reads half a reply.
void write_reply(const std::wstring& dir, const std::wstring& name, const std::string& text) {
  const std::wstring tmp = dir + L"\\" + name + L".tmp";
  {
    std::ofstream f(tmp.c_str(), std::ios::binary);
    f << text;
  }
  MoveFileExW(tmp.c_str(), (dir + L"\\" + name).c_str(), MOVEFILE_REPLACE_EXISTING);
}

std::string read_file(const std::wstring& path) {
  std::ifstream f(path.c_str(), std::ios::binary);
  if (!f) return {};
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

LRESULT CALLBACK window_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  return DefWindowProcW(h, msg, wp, lp);
}

struct WindowRequest {
  bool visible = true;
  std::wstring title;
  HWND made = nullptr;
  HANDLE done = nullptr;
};

// One GUI thread: creates windows when asked and pumps their messages.
class WindowThread {
 public:
  WindowThread() {
    ready_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    thread_ = std::thread([this] { run(); });
    WaitForSingleObject(ready_, INFINITE);
  }
  DWORD id() const { return id_; }

  HWND open(bool visible, const std::wstring& title) {
    WindowRequest r{visible, title, nullptr, CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    PostThreadMessageW(id_, kOpenWindow, 0, reinterpret_cast<LPARAM>(&r));
    const UniqueHandle done(r.done);
    WaitForSingleObject(done.get(), INFINITE);
    return r.made;
  }

  // A window is made the foreground window by its own thread.
  void activate(HWND h) {
    const UniqueHandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    PostThreadMessageW(id_, kActivate, reinterpret_cast<WPARAM>(h),
                       reinterpret_cast<LPARAM>(done.get()));
    WaitForSingleObject(done.get(), INFINITE);
  }

  void detach() { thread_.detach(); }

 private:
  void run() {
    id_ = GetCurrentThreadId();
    MSG msg;
    PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    SetEvent(ready_);
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      if (msg.message == kOpenWindow) {
        auto* r = reinterpret_cast<WindowRequest*>(msg.lParam);
        r->made = CreateWindowExW(0, L"FakeBrowserWindow", r->title.c_str(),
                                  WS_OVERLAPPEDWINDOW | (r->visible ? WS_VISIBLE : 0), 40, 40, 320,
                                  200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        SetEvent(r->done);
        continue;
      }
      if (msg.message == kActivate) {
        auto h = reinterpret_cast<HWND>(msg.wParam);
        SetForegroundWindow(h);
        SetActiveWindow(h);
        SetEvent(reinterpret_cast<HANDLE>(msg.lParam));
        continue;
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }

  HANDLE ready_ = nullptr;
  DWORD id_ = 0;
  std::thread thread_;
};

class Desktop {
 public:
  WindowThread& thread(int n) {
    auto& t = threads_[n];
    if (!t) t = std::make_unique<WindowThread>();
    return *t;
  }
  HWND open(int thread_no, bool visible, const std::wstring& title, DWORD* tid) {
    auto& t = thread(thread_no);
    *tid = t.id();
    return t.open(visible, title);
  }
  void activate(HWND h) {
    const DWORD tid = GetWindowThreadProcessId(h, nullptr);
    for (auto& [_, t] : threads_)
      if (t->id() == tid) t->activate(h);
  }
  ~Desktop() {
    // The process is ending; its windows go with it.
    for (auto& [_, t] : threads_) t->detach();
  }

 private:
  std::map<int, std::unique_ptr<WindowThread>> threads_;
};

std::string answer(Desktop& desk, const std::string& line) {
  std::istringstream in(line);
  std::string verb;
  in >> verb;
  if (verb == "open") {
    int thread_no = 0, visible = 1;
    in >> thread_no >> visible;
    std::string title;
    std::getline(in >> std::ws, title);
    DWORD tid = 0;
    HWND h = desk.open(thread_no, visible != 0, wide(title), &tid);
    return std::to_string(handle_number(h)) + " " + std::to_string(tid);
  }
  if (verb == "foreground") return std::to_string(handle_number(GetForegroundWindow()));
  if (verb == "activate") {
    long long h = 0;
    in >> h;
    desk.activate(reinterpret_cast<HWND>(static_cast<std::intptr_t>(h)));
    return "ok";
  }
  if (verb == "close") {
    long long h = 0;
    in >> h;
    // Sent, so the window's own thread destroys it before the answer goes out.
    SendMessageW(reinterpret_cast<HWND>(static_cast<std::intptr_t>(h)), WM_CLOSE, 0, 0);
    return "ok";
  }
  if (verb == "notify-destroy") {
    long long h = 0;
    in >> h;
    NotifyWinEvent(EVENT_OBJECT_DESTROY, reinterpret_cast<HWND>(static_cast<std::intptr_t>(h)),
                   OBJID_WINDOW, CHILDID_SELF);
    return "ok";
  }
  if (verb == "active") {
    unsigned long tid = 0;
    in >> tid;
    GUITHREADINFO gi{};
    gi.cbSize = sizeof gi;
    if (!GetGUIThreadInfo(tid, &gi)) return "error " + std::to_string(GetLastError());
    return std::to_string(handle_number(gi.hwndActive));
  }
  return "unknown request";
}

// Quotes one argument for CreateProcessW's command line.
std::wstring quote(const std::wstring& a) {
  std::wstring out = L"\"";
  std::size_t slashes = 0;
  for (wchar_t c : a) {
    if (c == L'\\') {
      ++slashes;
    } else if (c == L'"') {
      out.append(slashes * 2 + 1, L'\\');
      slashes = 0;
    } else {
      out.append(slashes, L'\\');
      slashes = 0;
    }
    if (c != L'\\') out.push_back(c);
  }
  out.append(slashes * 2, L'\\');
  return out + L"\"";
}

HANDLE spawn(const std::vector<std::wstring>& argv) {
  std::wstring cmd;
  for (const auto& a : argv) cmd += (cmd.empty() ? L"" : L" ") + quote(a);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(argv[0].c_str(), cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si,
                      &pi)) {
    std::fprintf(stderr, "fake_browser: cannot start %s: error %lu\n", narrow(argv[0]).c_str(),
                 GetLastError());
    return nullptr;
  }
  const UniqueHandle thread(pi.hThread);
  return pi.hProcess;
}

bool exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::wstring control;
  std::vector<std::wstring> child;
  for (int i = 1; i < argc; ++i) {
    const std::wstring a = argv[i];
    if (a == L"--control" && i + 1 < argc) {
      control = argv[++i];
    } else if (a == L"--spawn") {
      child.assign(argv + i + 1, argv + argc);
      break;
    }
  }

  WNDCLASSW wc{};
  wc.lpfnWndProc = window_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"FakeBrowserWindow";
  RegisterClassW(&wc);

  Desktop desk;
  if (!control.empty()) {
    std::istringstream lines(read_file(control + L"\\windows.txt"));
    std::string made;
    for (std::string line; std::getline(lines, line);) {
      if (line.empty()) continue;
      const std::string reply = answer(desk, "open " + line);
      made += reply + "\n";
    }
    write_reply(control, L"ready.txt", made);
  }

  HANDLE proc = child.empty() ? nullptr : spawn(child);
  if (!child.empty() && !proc) return 127;
  int next = 1;
  for (;;) {
    if (proc && WaitForSingleObject(proc, 0) == WAIT_OBJECT_0) break;
    if (!proc && (control.empty() || exists(control + L"\\quit"))) break;
    if (!control.empty()) {
      const std::wstring req = control + L"\\request-" + std::to_wstring(next) + L".txt";
      if (exists(req)) {
        std::string line = read_file(req);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        write_reply(control, L"reply-" + std::to_wstring(next) + L".txt", answer(desk, line));
        ++next;
        continue;
      }
    }
    Sleep(10);
  }
  DWORD code = 0;
  if (proc) {
    GetExitCodeProcess(proc, &code);
    CloseHandle(proc);
  }
  // Leave at once: the window threads are still in their loops.
  std::fflush(stdout);
  ExitProcess(code);
}
