// The shell's icon in the notification area: its menu, its clicks and keys, and its
// return after the taskbar (re)starts.

#include <windows.h>
// After windows.h, which they need.
#include <shellapi.h>

#include <utility>

#include "shell/win32/win32_shell_impl.hpp"
#include "velmora/windows/text.hpp"

namespace tunedock::shell::win32 {

using velmora::win::wide;

Expected<std::shared_ptr<CheckItem>> Win32Shell::build_tray(const TrayConfig& config,
                                                            const std::string& check_id,
                                                            TrayHandlers handlers) {
  if (menu_) return Error{"tray icon " + config.id + " already exists"};
  std::optional<UINT> check_command;
  velmora::win::UniqueMenu menu(CreatePopupMenu());
  if (!menu) return last_error("cannot make the tray menu");
  for (std::size_t i = 0; i < config.menu.size(); ++i) {
    const auto& item = config.menu[i];
    const UINT command = kFirstMenuCommand + UINT(i);
    if (item.kind == MenuItem::Kind::Separator) {
      AppendMenuW(menu.get(), MF_SEPARATOR, 0, nullptr);
      continue;
    }
    const std::wstring text = wide(item.text);
    UINT flags = MF_STRING;
    if (item.kind == MenuItem::Kind::Check && item.checked) flags |= MF_CHECKED;
    AppendMenuW(menu.get(), flags, command, text.c_str());
    if (item.kind == MenuItem::Kind::Check && item.id == check_id) check_command = command;
  }
  if (!check_command) return Error{"the tray menu has no check item " + check_id};
  menu_ = std::move(menu);
  items_ = config.menu;
  check_id_ = check_id;
  tray_handlers_ = std::move(handlers);
  tooltip_ = wide(config.tooltip);
  tray_wanted_ = true;
  if (!add_tray()) {
    lg()->warn(
        "there is no notification area to show the icon in yet; it is tried again every {} s "
        "and when the taskbar starts",
        kTrayRetryMs / 1000);
    SetTimer(host_.get(), kTrayRetryTimer, kTrayRetryMs, nullptr);
  }
  return std::shared_ptr<CheckItem>(std::make_shared<W32CheckItem>(menu_.get(), *check_command));
}

bool Win32Shell::add_tray() {
  NOTIFYICONDATAW nid{};
  nid.cbSize = sizeof nid;
  nid.hWnd = host_.get();
  nid.uID = kTrayIconId;
  nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
  nid.uCallbackMessage = kTrayMessage;
  nid.hIcon = icon_ ? icon_.get() : LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
  lstrcpynW(nid.szTip, tooltip_.c_str(), int(std::size(nid.szTip)));
  if (!Shell_NotifyIconW(NIM_ADD, &nid)) return false;
  tray_added_ = true;
  // Version 4: the event in the low word of lParam, the anchor point in wParam.
  nid.uVersion = NOTIFYICON_VERSION_4;
  if (!Shell_NotifyIconW(NIM_SETVERSION, &nid))
    lg()->warn("the notification area does not take the icon's version 4");
  return true;
}

void Win32Shell::remove_tray() {
  if (!tray_added_) return;
  NOTIFYICONDATAW nid{};
  nid.cbSize = sizeof nid;
  nid.hWnd = host_.get();
  nid.uID = kTrayIconId;
  Shell_NotifyIconW(NIM_DELETE, &nid);
  tray_added_ = false;
}

TrayRect Win32Shell::icon_rect(POINT anchor) const {
  NOTIFYICONIDENTIFIER id{};
  id.cbSize = sizeof id;
  id.hWnd = host_.get();
  id.uID = kTrayIconId;
  RECT r{};
  if (SUCCEEDED(Shell_NotifyIconGetRect(&id, &r)))
    return {double(r.left), double(r.top), double(r.right - r.left), double(r.bottom - r.top),
            false};
  // The system cannot tell (Wine answers E_NOTIMPL): one pixel where the click was.
  return {double(anchor.x), double(anchor.y), 1, 1, false};
}

void Win32Shell::on_tray(WPARAM wp, LPARAM lp) {
  const UINT event = LOWORD(lp);
  const POINT anchor{short(LOWORD(wp)), short(HIWORD(wp))};
  if (event == WM_CONTEXTMENU) {
    show_menu(anchor);
    return;
  }
  std::optional<TrayEvent> te;
  const auto click = [&](TrayEvent::Kind kind, MouseButton button, ButtonState state) {
    te = TrayEvent{kind, button, state, {}};
  };
  switch (event) {
    case WM_LBUTTONDOWN:
      click(TrayEvent::Kind::Click, MouseButton::Left, ButtonState::Down);
      break;
    case WM_LBUTTONUP:
      left_up_seen_ = true;
      click(TrayEvent::Kind::Click, MouseButton::Left, ButtonState::Up);
      break;
    case WM_RBUTTONDOWN:
      click(TrayEvent::Kind::Click, MouseButton::Right, ButtonState::Down);
      break;
    case WM_RBUTTONUP:
      click(TrayEvent::Kind::Click, MouseButton::Right, ButtonState::Up);
      break;
    case WM_MBUTTONDOWN:
      click(TrayEvent::Kind::Click, MouseButton::Middle, ButtonState::Down);
      break;
    case WM_MBUTTONUP:
      click(TrayEvent::Kind::Click, MouseButton::Middle, ButtonState::Up);
      break;
    case WM_LBUTTONDBLCLK:
      click(TrayEvent::Kind::DoubleClick, MouseButton::Left, ButtonState::Down);
      break;
    case WM_MOUSEMOVE:
      click(TrayEvent::Kind::Move, MouseButton::Left, ButtonState::Up);
      break;
    case NIN_SELECT:
      // After a mouse click the button messages above already told it; otherwise the icon
      // was chosen with the keyboard.
      if (std::exchange(left_up_seen_, false)) return;
      [[fallthrough]];
    case NIN_KEYSELECT:
      // The keyboard's Enter or Space on the icon: as a left click.
      click(TrayEvent::Kind::Click, MouseButton::Left, ButtonState::Up);
      break;
    default:
      return;
  }
  te->rect = icon_rect(anchor);
  if (tray_handlers_.on_icon) tray_handlers_.on_icon(*te);
}

void Win32Shell::show_menu(POINT at) {
  if (!menu_) return;
  // The menu closes when the user clicks elsewhere only if its owner is in front.
  SetForegroundWindow(host_.get());
  const UINT flags = TPM_RIGHTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY |
                     (GetSystemMetrics(SM_MENUDROPALIGNMENT) ? TPM_RIGHTALIGN : TPM_LEFTALIGN);
  const UINT command = UINT(TrackPopupMenuEx(menu_.get(), flags, at.x, at.y, host_.get(), nullptr));
  PostMessageW(host_.get(), WM_NULL, 0, 0);
  if (command < kFirstMenuCommand || command - kFirstMenuCommand >= items_.size()) return;
  const auto& item = items_[command - kFirstMenuCommand];
  if (item.kind == MenuItem::Kind::Check) {
    // As a menu does: the mark flips first, then the program hears of the pick.
    const UINT state = GetMenuState(menu_.get(), command, MF_BYCOMMAND);
    CheckMenuItem(menu_.get(), command,
                  MF_BYCOMMAND | ((state & MF_CHECKED) ? MF_UNCHECKED : MF_CHECKED));
  }
  if (tray_handlers_.on_menu) tray_handlers_.on_menu(item.id);
}

}  // namespace tunedock::shell::win32
