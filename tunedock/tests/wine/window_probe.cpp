// What a window shows in windows of its own: the class and text of each child window of
// every top-level window titled as the argument, one line each ("CLASS<TAB>TEXT").
#include <windows.h>
// After windows.h.
#include <shellapi.h>

#include <cstdio>
#include <string>

#include "velmora/text.hpp"

namespace {

std::string utf8(const wchar_t* w, int n) {
  return velmora::utf16_to_utf8(std::u16string(reinterpret_cast<const char16_t*>(w), n));
}

BOOL CALLBACK child(HWND hwnd, LPARAM) {
  wchar_t cls[256];
  const int c = GetClassNameW(hwnd, cls, 256);
  wchar_t text[4096];
  const int t = GetWindowTextW(hwnd, text, 4096);
  std::printf("%s\t%s\n", utf8(cls, c).c_str(), utf8(text, t).c_str());
  return TRUE;
}

BOOL CALLBACK top(HWND hwnd, LPARAM title) {
  wchar_t text[512];
  const int n = GetWindowTextW(hwnd, text, 512);
  if (std::wstring(text, n) == reinterpret_cast<const wchar_t*>(title))
    EnumChildWindows(hwnd, child, 0);
  return TRUE;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || argc != 2) {
    std::fprintf(stderr, "usage: window_probe TITLE\n");
    return 2;
  }
  EnumWindows(top, reinterpret_cast<LPARAM>(argv[1]));
  return 0;
}
