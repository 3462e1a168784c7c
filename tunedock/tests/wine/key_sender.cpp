// A keyboard in a process of its own, for the Wine tier's hook tests: it sends key presses
// with SendInput and reports every key event that reaches its own low-level hook. Started
// before tunedock.exe, its hook is the older one, so the system asks tunedock's hook first:
// what tunedock swallows never arrives here.
//
// Commands on standard input, one a line:
//   press VK          VK down and up, without extra information
//   press-shift VK    Shift down, VK down and up, Shift up
//   marked VK         VK down and up, carrying tunedock's marker
//   hold VK MS        VK down, MS milliseconds later up
// On standard output: "ready" once the hook is in place, then for each event that reached
// it "seen VK down|up EXTRA" (VK in decimal, EXTRA in hexadecimal).

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/keyboard.hpp"

namespace {

std::mutex g_out;

void say(const std::string& line) {
  std::lock_guard lk(g_out);
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

LRESULT CALLBACK seen(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HC_ACTION) {
    const auto* k = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lparam);
    char extra[32];
    std::snprintf(extra, sizeof extra, "%llx", static_cast<unsigned long long>(k->dwExtraInfo));
    say("seen " + std::to_string(k->vkCode) + " " +
        (wparam == WM_KEYDOWN || wparam == WM_SYSKEYDOWN ? "down" : "up") + " " + extra);
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

INPUT key(WORD vk, bool up, ULONG_PTR extra) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = vk;
  in.ki.dwFlags = KEYEVENTF_EXTENDEDKEY | (up ? KEYEVENTF_KEYUP : 0);
  in.ki.dwExtraInfo = extra;
  return in;
}

void send(std::vector<INPUT> inputs) {
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

void read_commands() {
  for (std::string line; std::getline(std::cin, line);) {
    std::istringstream words(line);
    std::string what;
    unsigned vk = 0;
    words >> what >> vk;
    const WORD v = static_cast<WORD>(vk);
    if (what == "press") {
      send({key(v, false, 0), key(v, true, 0)});
    } else if (what == "press-shift") {
      send({key(VK_SHIFT, false, 0), key(v, false, 0), key(v, true, 0), key(VK_SHIFT, true, 0)});
    } else if (what == "hold") {
      unsigned ms = 0;
      words >> ms;
      send({key(v, false, 0)});
      Sleep(ms);
      send({key(v, true, 0)});
    } else if (what == "marked") {
      const auto m = tunedock::platform::INJECTED_KEY_MARKER;
      send({key(v, false, m), key(v, true, m)});
    }
  }
}

}  // namespace

int main() {
  _setmode(_fileno(stdout), _O_BINARY);
  HHOOK hook = SetWindowsHookExW(WH_KEYBOARD_LL, seen, GetModuleHandleW(nullptr), 0);
  if (!hook) {
    std::fprintf(stderr, "SetWindowsHookExW failed: %lu\n", GetLastError());
    return 1;
  }
  say("ready");
  const DWORD main_thread = GetCurrentThreadId();
  std::thread reader([main_thread] {
    read_commands();
    PostThreadMessageW(main_thread, WM_QUIT, 0, 0);
  });
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  reader.join();
  return 0;
}
