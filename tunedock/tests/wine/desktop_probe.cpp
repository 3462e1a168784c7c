// Asks the Windows desktop facility what a user's desktop would tell tunedock, for the
// Wine tier. It makes one window of its own, then prints one line per question:
//
//   desktop_probe.exe PROGRAM OTHER_FILE
//
//   name <display name of PROGRAM's version resource, or ->
//   icon <PROGRAM's 48 x 48 icon as hexadecimal RGBA, or ->
//   other-name <the same for OTHER_FILE>
//   other-icon <the same for OTHER_FILE>
//   self <this process's image path>
//   window <visible> <owned> <tool window> <title>   for the window it made
//   minimized <before> <after restoring>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/windows/desktop.hpp"
#include "velmora/utf8_path.hpp"
#include "velmora/windows/handle.hpp"

namespace {

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
}

std::string hex(const tunedock::platform::IconPixels& px) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (auto b : px) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  if (argc != 3) {
    std::fputs("usage: desktop_probe.exe PROGRAM OTHER_FILE\n", stderr);
    return 2;
  }
  tunedock::platform::win::WinDesktop desktop;
  const auto program = velmora::path_from_utf8(argv[1]);
  const auto other = velmora::path_from_utf8(argv[2]);
  say("name " + desktop.file_display_name(program).value_or("-"));
  const auto icon = desktop.file_icon(program);
  say("icon " + (icon ? hex(*icon) : "-"));
  say("other-name " + desktop.file_display_name(other).value_or("-"));
  const auto other_icon = desktop.file_icon(other);
  say("other-icon " + (other_icon ? hex(*other_icon) : "-"));
  say("self " + desktop.process_image_path(desktop.current_process_id()).value_or("-"));

  const velmora::win::UniqueWindow window(
      CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"Desktop probe \u2713 \u6771\u4eac",
                      WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200, 100, nullptr, nullptr,
                      GetModuleHandleW(nullptr), nullptr));
  const HWND w = window.get();
  const auto id = static_cast<tunedock::platform::WindowId>(reinterpret_cast<std::uintptr_t>(w));
  for (const auto& t : desktop.top_level_windows())
    if (t.id == id && t.process_id == desktop.current_process_id())
      say("window " + std::to_string(t.visible) + " " + std::to_string(t.has_owner) + " " +
          std::to_string(t.tool_window) + " " + t.title);
  ShowWindow(w, SW_MINIMIZE);
  const bool before = desktop.is_minimized(id);
  desktop.restore_window(id);
  say("minimized " + std::to_string(before) + " " + std::to_string(desktop.is_minimized(id)));
  return 0;
}
