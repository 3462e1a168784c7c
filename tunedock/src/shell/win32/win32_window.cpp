// One of the shell's windows: its styles, sizes and messages, the backdrop behind a
// transparent one, and the line it shows when its page cannot be had.

#include <windows.h>
// After windows.h, which they need.
#include <dwmapi.h>
#include <shellscalingapi.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "shell/backdrop.hpp"
#include "shell/win32/win32_shell_impl.hpp"
#include "velmora/windows/text.hpp"

namespace tunedock::shell::win32 {

using velmora::win::wide;

namespace {

// the Windows API answer what the program's manifest declares, not what the system is).
std::uint32_t system_build() {
  struct OsVersion {
    ULONG size, major, minor, build, platform;
    WCHAR service_pack[128];
  };
  using RtlGetVersion = LONG(WINAPI*)(OsVersion*);
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  auto get = ntdll ? reinterpret_cast<RtlGetVersion>(
                         reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
                   : nullptr;
  OsVersion v{};
  v.size = sizeof v;
  if (!get || get(&v) != 0) return 0;
  return v.build;
}

// The see-through backdrop behind a transparent window's page; true when one is there.
bool apply_backdrop(HWND hwnd, Backdrop backdrop) {
  switch (backdrop) {
    case Backdrop::Opaque:
      return false;
    case Backdrop::SystemTransient: {
      // The system backdrop attribute (38) as a transient window's (3), across the whole
      // window; mingw's dwmapi.h lacks both constants.
      const MARGINS whole{-1, -1, -1, -1};
      DwmExtendFrameIntoClientArea(hwnd, &whole);
      const int transient = 3;
      const HRESULT hr = DwmSetWindowAttribute(hwnd, 38, &transient, sizeof transient);
      if (FAILED(hr))
        lg()->warn("the mixer's backdrop is not there (DWM answered 0x{:08X})", std::uint32_t(hr));
      return SUCCEEDED(hr);
    }
    case Backdrop::AccentAcrylic: {
      // The accent policy (attribute 0x13) with acrylic blur (4), tinted: user32 exports it
      // undocumented, and no header declares it.
      struct AccentPolicy {
        int state, flags;
        DWORD tint_abgr;
        int animation;
      };
      struct CompositionData {
        int attribute;
        void* data;
        SIZE_T size;
      };
      using SetAttribute = BOOL(WINAPI*)(HWND, CompositionData*);
      auto set = reinterpret_cast<SetAttribute>(reinterpret_cast<void*>(
          GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetWindowCompositionAttribute")));
      AccentPolicy accent{4, 2, 0x66f3f3f3, 0};
      CompositionData data{0x13, &accent, sizeof accent};
      if (!set || !set(hwnd, &data)) {
        lg()->warn("the mixer's backdrop is not there (os error {})", GetLastError());
        return false;
      }
      return true;
    }
  }
  return false;
}

}  // namespace

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  auto* w = reinterpret_cast<W32Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // No exception leaves into the system's code, which cannot pass it on.
  try {
    if (w && w->hwnd()) return w->on_message(msg, wp, lp);
  } catch (const std::exception& e) {
    lg()->error("a window's message {} failed: {}", msg, e.what());
  } catch (...) {
    lg()->error("a window's message {} failed", msg);
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

Status W32Window::create(HINSTANCE instance, WebViews& views) {
  // Created at the size of the primary monitor's scale; WM_DPICHANGED follows a move.
  const POINT origin{0, 0};
  UINT dpi_x = 96, dpi_y = 96;
  GetDpiForMonitor(MonitorFromPoint(origin, MONITOR_DEFAULTTOPRIMARY), MDT_EFFECTIVE_DPI, &dpi_x,
                   &dpi_y);
  const double s = dpi_scale(dpi_x);
  RECT r{0, 0, LONG(config_.size.width * s + 0.5), LONG(config_.size.height * s + 0.5)};
  AdjustWindowRectExForDpi(&r, style(), FALSE, ex_style(), dpi_x);
  const std::wstring title = wide(config_.title);
  HWND h = CreateWindowExW(ex_style(), kWindowClass, title.c_str(), style(), CW_USEDEFAULT,
                           CW_USEDEFAULT, r.right - r.left, r.bottom - r.top, nullptr, nullptr,
                           instance, this);
  if (!h) return last_error(("cannot create the window " + config_.label).c_str());
  window_.reset(h);
  if (config_.transparent)
    backdrop_ = apply_backdrop(hwnd(), choose_backdrop(config_.acrylic, system_build()));
  page_ = std::make_unique<PageView>(views, *this);
  return {};
}

void W32Window::dispatch(WindowEvent event) {
  shell_.tell(*this, event);
}

void W32Window::post(std::function<void()> task) {
  shell_.post(std::move(task));
}

Status W32Window::emit(std::string_view event, std::string_view payload_json) {
  shell_.observe(config_.label, event, payload_json);
  // Events come from any thread (the engine's among them); the page lives on the main one.
  shell_.post([this, e = std::string(event), p = std::string(payload_json)] {
    page_->bridge().emit(e, p);
  });
  return {};
}

void W32Window::paint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd(), &ps);
  RECT client;
  GetClientRect(hwnd(), &client);
  // Black is clear where the backdrop reaches into the window; the page's own clear parts
  // show it. Otherwise the window's colour, under a clear page or the line.
  const bool clear = backdrop_ && !notice_;
  FillRect(dc, &client,
           clear ? static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))
                 : reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
  EndPaint(hwnd(), &ps);
}

// The line is a text control of its own, so that what the window says can be read (by a
// screen reader as by a test) and not only seen.
void W32Window::notice_changed() {
  const auto line = page_ ? page_->notice() : std::nullopt;
  if (!line) {
    if (notice_) DestroyWindow(std::exchange(notice_, nullptr));
    InvalidateRect(hwnd(), nullptr, TRUE);
    return;
  }
  if (!notice_)
    notice_ = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_CENTER | SS_NOPREFIX, 0,
                              0, 0, 0, hwnd(), nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!notice_) {
    lg()->error("{}",
                last_error(("window " + config_.label + ": cannot show its line").c_str()).text);
    return;
  }
  SetWindowTextW(notice_, line->c_str());
  place_notice();
  InvalidateRect(hwnd(), nullptr, TRUE);
}

// Centred in the window at the monitor's scale, broken into lines where the window is too
// narrow for one.
void W32Window::place_notice() {
  if (!notice_) return;
  const UINT dpi = GetDpiForWindow(hwnd());
  if (!notice_font_ || notice_dpi_ != dpi) {
    notice_font_.reset(CreateFontW(
        -LONG(14 * dpi_scale(dpi) + 0.5), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
        OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"Segoe UI"));
    notice_dpi_ = dpi;
    SendMessageW(notice_, WM_SETFONT, reinterpret_cast<WPARAM>(notice_font_.get()), FALSE);
  }
  RECT client;
  GetClientRect(hwnd(), &client);
  const LONG margin = LONG(12 * dpi_scale(dpi));
  RECT need{0, 0, std::max<LONG>(1, client.right - 2 * margin), 0};
  wchar_t text[1024];
  const int n = GetWindowTextW(notice_, text, 1024);
  if (HDC dc = GetDC(notice_)) {
    HGDIOBJ old = SelectObject(dc, notice_font_.get());
    DrawTextW(dc, text, n, &need, DT_CENTER | DT_WORDBREAK | DT_CALCRECT);
    SelectObject(dc, old);
    ReleaseDC(notice_, dc);
  }
  const LONG height = std::min<LONG>(need.bottom, client.bottom);
  SetWindowPos(notice_, nullptr, margin, (client.bottom - height) / 2,
               std::max<LONG>(1, client.right - 2 * margin), height, SWP_NOZORDER | SWP_NOACTIVATE);
  InvalidateRect(notice_, nullptr, TRUE);
}

LRESULT W32Window::on_message(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CLOSE:
      // Never destroyed from outside: a close that is not cancelled hides the window.
      if (!shell_.tell(*this, WindowEvent::CloseRequested)) ShowWindow(hwnd(), SW_HIDE);
      return 0;
    case WM_ACTIVATE: {
      if (LOWORD(wp) != WA_INACTIVE) {
        shell_.tell(*this, WindowEvent::Focused);
      } else {
        // Lost to another window only: not while hiding, and not to a window of its own
        // (the page's view and anything it opens are children or owned windows of this
        // one, even in the runtime's processes).
        const HWND other = reinterpret_cast<HWND>(lp);
        const bool own = other && (other == hwnd() || IsChild(hwnd(), other) ||
                                   GetAncestor(other, GA_ROOTOWNER) == hwnd());
        if (IsWindowVisible(hwnd()) && !own) shell_.tell(*this, WindowEvent::FocusLost);
      }
      // The system's own handling gives an activated window the keyboard focus.
      return DefWindowProcW(hwnd(), msg, wp, lp);
    }
    case WM_SETFOCUS:
      // The keyboard focus goes on into the page, before the first key.
      if (page_) page_->take_focus();
      return 0;
    case WM_SHOWWINDOW:
      if (page_ && wp)
        page_->shown();
      else if (page_)
        page_->hidden();
      return DefWindowProcW(hwnd(), msg, wp, lp);
    case WM_SIZE:
      if (page_) page_->resized();
      place_notice();
      return 0;
    case WM_CTLCOLORSTATIC:
      // The line on the window's own colour.
      SetBkColor(reinterpret_cast<HDC>(wp), GetSysColor(COLOR_WINDOW));
      SetTextColor(reinterpret_cast<HDC>(wp), GetSysColor(COLOR_WINDOWTEXT));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
    case WM_ERASEBKGND:
      // WM_PAINT paints all of it.
      return 1;
    case WM_GETMINMAXINFO:
      if (config_.min_size) {
        const double s = dpi_scale(GetDpiForWindow(hwnd()));
        const SIZE min = outer_size(LONG(config_.min_size->width * s + 0.5),
                                    LONG(config_.min_size->height * s + 0.5));
        auto* info = reinterpret_cast<MINMAXINFO*>(lp);
        info->ptMinTrackSize = {min.cx, min.cy};
      }
      return 0;
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lp);
      SetWindowPos(hwnd(), nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      if (page_) page_->scale_changed();
      place_notice();
      return 0;
    }
    case WM_PAINT:
      paint();
      return 0;
    default:
      return DefWindowProcW(hwnd(), msg, wp, lp);
  }
}

}  // namespace tunedock::shell::win32
