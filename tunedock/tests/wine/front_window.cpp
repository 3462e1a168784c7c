// Stands for another program's window in front, for the Wine tier: it opens a visible
// top-level window, brings it to the front, prints "front 1" once it is the foreground
// window ("front 0" when the system would not make it so) and lives until its standard
// input ends.

#include <windows.h>

#include <cstdio>
#include <thread>

namespace {

LRESULT CALLBACK window_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(h, msg, wp, lp);
}

}  // namespace

int main() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = window_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"VelmoraFrontWindow";
  if (!RegisterClassW(&wc)) return 1;
  HWND h = CreateWindowExW(0, wc.lpszClassName, L"Another program", WS_OVERLAPPEDWINDOW, 100, 100,
                           400, 300, nullptr, nullptr, wc.hInstance, nullptr);
  if (!h) return 1;
  ShowWindow(h, SW_SHOW);
  SetForegroundWindow(h);
  // The window manager maps it a moment later: pump until it is in front (or give up).
  bool front = false;
  for (int i = 0; i < 200 && !front; ++i) {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    front = GetForegroundWindow() == h;
    if (!front) {
      SetForegroundWindow(h);
      Sleep(25);
    }
  }
  std::printf("front %d\n", front ? 1 : 0);
  std::fflush(stdout);
  // The end of standard input closes the window.
  std::thread([h] {
    while (std::getchar() != EOF) {
    }
    PostMessageW(h, WM_CLOSE, 0, 0);
  }).detach();
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  return 0;
}
