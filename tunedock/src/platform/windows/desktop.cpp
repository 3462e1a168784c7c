#include "platform/windows/desktop.hpp"

#include <windows.h>
// After windows.h, which these need.
#include <propkey.h>
#include <propvarutil.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <wrl/client.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/windows/icon_pixels.hpp"
#include "platform/windows/version_resource.hpp"
#include "platform/windows/win_util.hpp"

namespace tunedock::platform::win {

using Microsoft::WRL::ComPtr;

namespace {

HWND hwnd_of(WindowId w) {
  return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(w));
}

WindowId id_of(HWND h) {
  return static_cast<WindowId>(reinterpret_cast<std::uintptr_t>(h));
}

std::string window_title(HWND h) {
  const int len = GetWindowTextLengthW(h);
  if (len <= 0) return {};
  std::wstring buf(static_cast<std::size_t>(len) + 1, L'\0');
  const int got = GetWindowTextW(h, buf.data(), len + 1);
  buf.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return narrow(buf);
}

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
  CoTaskMemFree(text);
  if (!clean) return std::nullopt;
  return out;
}

}  // namespace

// ---- Another program's application id, asked off the caller's thread
//
// The shell answers it from the window's own process, which may not answer; under Wine 8
// the function is an unimplemented stub in propsys.dll (which a static import binds to),
// and calling it raises. So it is looked up by name in shell32.dll, where Windows has it,
// called on a thread of its own inside a handler that turns a raise into no id, and the
// caller waits a bounded time.

// The handler's filter: whatever was raised, the lookup ends there.
extern "C" LONG tunedock_app_id_raised(EXCEPTION_POINTERS*, void*) {
  return EXCEPTION_EXECUTE_HANDLER;
}

namespace {

using GetWindowStore = HRESULT(WINAPI*)(HWND, REFIID, void**);

struct StoreCall {
  GetWindowStore get_store = nullptr;
  HWND window = nullptr;
  wchar_t* text = nullptr;  // the id as the shell allocated it
};

// Every step the shell takes, with nothing to undo on the way out of a raise but the
// store's reference, which a raise leaks.
__attribute__((noinline)) void read_store(StoreCall* c) {
  IPropertyStore* store = nullptr;
  if (FAILED(c->get_store(c->window, IID_IPropertyStore, reinterpret_cast<void**>(&store))) ||
      !store)
    return;
  PROPVARIANT value;
  PropVariantInit(&value);
  if (SUCCEEDED(store->GetValue(PKEY_AppUserModel_ID, &value))) {
    if (FAILED(PropVariantToStringAlloc(value, &c->text))) c->text = nullptr;
    PropVariantClear(&value);
  }
  store->Release();
}

// read_store inside a structured exception handler (the compiler has no __try): false
// when it raised. Its labels are this file's own, so the one handler region is unique.
__attribute__((noinline)) bool read_store_guarded(StoreCall* c) {
  volatile bool finished = false;
  __asm__ __volatile__(
      "\t.l_tunedock_app_id_begin:\n"
      "\t.seh_handler __C_specific_handler, @except\n"
      "\t.seh_handlerdata\n"
      "\t.long 1\n"
      "\t.rva .l_tunedock_app_id_begin, .l_tunedock_app_id_end, tunedock_app_id_raised, "
      ".l_tunedock_app_id_end\n"
      "\t.text\n" ::
          : "memory");
  read_store(c);
  finished = true;
  __asm__ __volatile__(
      "\tnop\n"
      "\t.l_tunedock_app_id_end: nop\n" ::
          : "memory");
  return finished;
}

// How long the caller (the media engine) waits for an answer.
constexpr auto kAppIdLimit = std::chrono::milliseconds(500);
// Lookups started and not yet back; one that hangs keeps its place, and while every place
// is taken a lookup answers no id at once rather than start another thread.
constexpr int kMaxAppIdLookups = 2;
std::atomic<int> app_id_lookups{0};

struct AppIdLookup {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  std::optional<std::string> id;
};

std::optional<std::string> lookup_app_id(GetWindowStore get_store, HWND h) {
  std::optional<std::string> id;
  const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (FAILED(com)) return id;
  StoreCall call{get_store, h, nullptr};
  if (read_store_guarded(&call)) id = take_shell_text(call.text);
  if (id && id->empty()) id.reset();
  CoUninitialize();
  return id;
}

std::optional<std::string> ask_window_app_id(HWND h) {
  static const auto get_store = reinterpret_cast<GetWindowStore>(reinterpret_cast<void*>(
      GetProcAddress(LoadLibraryW(L"shell32.dll"), "SHGetPropertyStoreForWindow")));
  if (!get_store) return std::nullopt;
  if (app_id_lookups.fetch_add(1) >= kMaxAppIdLookups) {
    --app_id_lookups;
    return std::nullopt;
  }
  auto lookup = std::make_shared<AppIdLookup>();
  try {
    std::thread([h, lookup] {
      auto id = lookup_app_id(get_store, h);
      {
        std::lock_guard lk(lookup->mu);
        lookup->id = std::move(id);
        lookup->done = true;
      }
      lookup->cv.notify_all();
      --app_id_lookups;
    }).detach();
  } catch (const std::system_error&) {
    --app_id_lookups;
    return std::nullopt;
  }
  std::unique_lock lk(lookup->mu);
  if (!lookup->cv.wait_for(lk, kAppIdLimit, [&] { return lookup->done; })) return std::nullopt;
  return std::move(lookup->id);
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
  return ask_window_app_id(hwnd_of(w));
}

std::optional<std::uint32_t> WinDesktop::window_process_id(WindowId w) {
  DWORD pid = 0;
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
  hr = manager->ActivateApplication(wide(app_user_model_id).c_str(), nullptr, AO_NONE, &pid);
  if (FAILED(hr)) return hresult_error(hr);
  return std::nullopt;
}

std::optional<std::string> WinDesktop::file_display_name(const std::filesystem::path& exe) {
  return version_display_name(exe.wstring());
}

std::optional<IconPixels> WinDesktop::file_icon(const std::filesystem::path& exe) {
  UniqueIcon icon;
  if (FAILED(SHDefExtractIconW(exe.c_str(), 0, 0, icon.put(), nullptr, 48)) || !icon)
    return std::nullopt;
  return icon_rgba_pixels(icon.get());
}

std::optional<AppsFolderItem> WinDesktop::apps_folder_item(std::string_view app_id) {
  ensure_com();
  ComPtr<IShellItem> item;
  if (FAILED(SHCreateItemInKnownFolder(FOLDERID_AppsFolder, 0, wide(app_id).c_str(), IID_IShellItem,
                                       reinterpret_cast<void**>(item.GetAddressOf()))))
    return std::nullopt;
  wchar_t* name = nullptr;
  if (FAILED(item->GetDisplayName(SIGDN_NORMALDISPLAY, &name))) return std::nullopt;
  auto display_name = take_shell_text(name);
  if (!display_name) return std::nullopt;
  AppsFolderItem out{std::move(*display_name), std::nullopt};
  ComPtr<IShellItemImageFactory> images;
  if (SUCCEEDED(item->QueryInterface(IID_IShellItemImageFactory,
                                     reinterpret_cast<void**>(images.GetAddressOf())))) {
    UniqueBitmap bitmap;
    if (SUCCEEDED(images->GetImage(SIZE{48, 48}, SIIGBF_ICONONLY, bitmap.put())) && bitmap)
      out.icon = premultiplied_bitmap_rgba(bitmap.get());
  }
  return out;
}

velmora::Expected<std::filesystem::path> WinDesktop::current_executable() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return velmora::Error{last_error().text()};
    if (n < buf.size()) {
      buf.resize(n);
      return std::filesystem::path(buf);
    }
    if (buf.size() >= 32768) return velmora::Error{"the program's path is too long"};
    buf.resize(buf.size() * 2);
  }
}

}  // namespace tunedock::platform::win
