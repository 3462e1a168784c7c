/*
 * Implements the desktop facility over the Win32 window functions and the shell. A WindowId is a
 * window handle's bits held as an integer, and hwnd_of and id_of convert between the two.
 * Shell-allocated strings pass through take_shell_text, which frees them and turns them into
 * UTF-8. Methods that use COM interfaces call ensure_com first. Most failures come back as an
 * empty optional, while activate_application and current_executable return an error value instead.
 */
#include "platform/windows/desktop.hpp"

#include <windows.h>
// After windows.h, which these need.
#include <propkey.h>
#include <propvarutil.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <wrl/client.h>

#include "platform/windows/icon_pixels.hpp"
#include "platform/windows/version_resource.hpp"
#include "platform/windows/win_util.hpp"

namespace tunedock::platform::win {

using Microsoft::WRL::ComPtr;

namespace {

// The handle goes through uintptr_t both ways, so id_of and hwnd_of give back exactly the value
// they were given.
HWND hwnd_of(WindowId w) {
  return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(w));
}

WindowId id_of(HWND h) {
  return static_cast<WindowId>(reinterpret_cast<std::uintptr_t>(h));
}

std::string window_title(HWND h) {
  const int len = GetWindowTextLengthW(h);
  if (len <= 0) return {};
  // The buffer has one extra slot for the terminator that GetWindowTextW writes.
  std::wstring buf(static_cast<std::size_t>(len) + 1, L'\0');
  const int got = GetWindowTextW(h, buf.data(), len + 1);
  // The title can change between the two calls, so the string is cut to what was actually copied,
  // or to empty when nothing was.
  buf.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return narrow(buf);
}

// This is the EnumWindows callback, and out is the vector that top_level_windows passes as the
// LPARAM. It returns TRUE so that enumeration continues. Hidden, owned and tool windows are all
// collected, and their flags let the caller filter them.
BOOL CALLBACK collect_window(HWND h, LPARAM out) {
  TopWindow w;
  w.id = id_of(h);
  w.visible = IsWindowVisible(h) != FALSE;
  w.has_owner = GetWindow(h, GW_OWNER) != nullptr;
  w.tool_window = (GetWindowLongPtrW(h, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) != 0;
  w.title = window_title(h);
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  w.process_id = pid;
  reinterpret_cast<std::vector<TopWindow>*>(out)->push_back(std::move(w));
  return TRUE;
}

// A text the shell allocated, as UTF-8; nothing when it is not well-formed UTF-16.
std::optional<std::string> take_shell_text(wchar_t* text) {
  if (!text) return std::nullopt;
  bool clean = false;
  std::string out = narrow(text, &clean);
  // The text is freed before the check, so a rejected text does not leak.
  CoTaskMemFree(text);
  if (!clean) return std::nullopt;
  return out;
}

}  // namespace

std::optional<WindowId> WinDesktop::foreground_window() {
  HWND h = GetForegroundWindow();
  if (!h) return std::nullopt;
  return id_of(h);
}

std::vector<TopWindow> WinDesktop::top_level_windows() {
  std::vector<TopWindow> out;
  EnumWindows(collect_window, reinterpret_cast<LPARAM>(&out));
  return out;
}

std::optional<std::string> WinDesktop::window_app_id(WindowId w) {
  // This program sets no id on its windows, and the shell's property store, asked for one of
  // them from the engine's thread, never answered under Wine (the window's own thread was
  // pumping its messages): a window of our own is answered here without asking.
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd_of(w), &pid);
  if (pid == GetCurrentProcessId()) return std::nullopt;
  ensure_com();
  ComPtr<IPropertyStore> store;
  if (FAILED(SHGetPropertyStoreForWindow(hwnd_of(w), IID_IPropertyStore,
                                         reinterpret_cast<void**>(store.GetAddressOf()))))
    return std::nullopt;
  PROPVARIANT value;
  PropVariantInit(&value);
  if (FAILED(store->GetValue(PKEY_AppUserModel_ID, &value))) return std::nullopt;
  wchar_t* text = nullptr;
  const HRESULT hr = PropVariantToStringAlloc(value, &text);
  // The shell string has already been copied into text, so the variant is cleared before hr is
  // checked and is cleared on both paths.
  PropVariantClear(&value);
  if (FAILED(hr)) return std::nullopt;
  auto id = take_shell_text(text);
  // An empty id is reported the same as a missing one.
  if (!id || id->empty()) return std::nullopt;
  return id;
}

std::optional<std::uint32_t> WinDesktop::window_process_id(WindowId w) {
  DWORD pid = 0;
  // A zero thread id means the window is not valid, and that is the only failure signal.
  if (GetWindowThreadProcessId(hwnd_of(w), &pid) == 0) return std::nullopt;
  return pid;
}

std::uint32_t WinDesktop::current_process_id() {
  return GetCurrentProcessId();
}

std::optional<std::string> WinDesktop::process_image_path(std::uint32_t pid) {
  return win::process_image_path(pid);
}

bool WinDesktop::is_minimized(WindowId w) {
  return IsIconic(hwnd_of(w)) != FALSE;
}

void WinDesktop::restore_window(WindowId w) {
  ShowWindow(hwnd_of(w), SW_RESTORE);
}

bool WinDesktop::set_foreground_window(WindowId w) {
  return SetForegroundWindow(hwnd_of(w)) != FALSE;
}

void WinDesktop::allow_any_set_foreground() {
  AllowSetForegroundWindow(ASFW_ANY);
}

std::optional<velmora::PlatformError> WinDesktop::activate_application(
    std::string_view app_user_model_id) {
  ensure_com();
  ComPtr<IApplicationActivationManager> manager;
  HRESULT hr = CoCreateInstance(CLSID_ApplicationActivationManager, nullptr, CLSCTX_LOCAL_SERVER,
                                IID_IApplicationActivationManager,
                                reinterpret_cast<void**>(manager.GetAddressOf()));
  if (FAILED(hr)) return hresult_error(hr);
  DWORD pid = 0;
  // The process id of the activated application is not used. Only the call's success counts.
  hr = manager->ActivateApplication(wide(app_user_model_id).c_str(), nullptr, AO_NONE, &pid);
  if (FAILED(hr)) return hresult_error(hr);
  return std::nullopt;
}

std::optional<std::string> WinDesktop::file_display_name(const std::filesystem::path& exe) {
  return version_display_name(exe.wstring());
}

std::optional<IconPixels> WinDesktop::file_icon(const std::filesystem::path& exe) {
  UniqueIcon icon;
  // Icon index 0 is taken at size 48 for the large icon, and no small icon is asked for. A null
  // handle is also treated as no icon.
  if (FAILED(SHDefExtractIconW(exe.c_str(), 0, 0, icon.put(), nullptr, 48)) || !icon)
    return std::nullopt;
  return icon_rgba_pixels(icon.get());
}

std::optional<AppsFolderItem> WinDesktop::apps_folder_item(std::string_view app_id) {
  ensure_com();
  ComPtr<IShellItem> item;
  // The id is looked up as an item name in the shell's Apps folder, and an unknown id fails here.
  if (FAILED(SHCreateItemInKnownFolder(FOLDERID_AppsFolder, 0, wide(app_id).c_str(), IID_IShellItem,
                                       reinterpret_cast<void**>(item.GetAddressOf()))))
    return std::nullopt;
  wchar_t* name = nullptr;
  if (FAILED(item->GetDisplayName(SIGDN_NORMALDISPLAY, &name))) return std::nullopt;
  auto display_name = take_shell_text(name);
  if (!display_name) return std::nullopt;
  // The icon is optional, so if the image factory or the image fails, the item still comes back
  // with its name alone.
  AppsFolderItem out{std::move(*display_name), std::nullopt};
  ComPtr<IShellItemImageFactory> images;
  if (SUCCEEDED(item->QueryInterface(IID_IShellItemImageFactory,
                                     reinterpret_cast<void**>(images.GetAddressOf())))) {
    UniqueBitmap bitmap;
    // SIIGBF_ICONONLY asks for the icon rather than a thumbnail. The bitmap is premultiplied and
    // is made straight here.
    if (SUCCEEDED(images->GetImage(SIZE{48, 48}, SIIGBF_ICONONLY, bitmap.put())) && bitmap)
      out.icon = premultiplied_bitmap_rgba(bitmap.get());
  }
  return out;
}

velmora::Expected<std::filesystem::path> WinDesktop::current_executable() {
  // The buffer starts at MAX_PATH (260) and doubles on each truncation: 260, 520, and so on up to
  // 33280. If the path is still truncated at that size, the call gives up with an error.
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return velmora::Error{last_error().text()};
    // A return below the buffer size means the whole path fit. A return equal to the size means
    // the path was truncated.
    if (n < buf.size()) {
      buf.resize(n);
      return std::filesystem::path(buf);
    }
    if (buf.size() >= 32768) return velmora::Error{"the program's path is too long"};
    buf.resize(buf.size() * 2);
  }
}

}  // namespace tunedock::platform::win
