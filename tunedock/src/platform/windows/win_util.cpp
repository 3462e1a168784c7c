#include "platform/windows/win_util.hpp"

#include <objbase.h>

#include "velmora/text.hpp"

namespace tunedock::platform::win {

std::wstring wide(std::string_view s) {
  const std::u16string u = velmora::utf8_to_utf16(s);
  return std::wstring(u.begin(), u.end());
}

std::string narrow(std::wstring_view w, bool* clean) {
  return velmora::utf16_to_utf8(std::u16string(w.begin(), w.end()), clean);
}

velmora::PlatformError hresult_error(HRESULT hr) {
  // A Win32 error wrapped in an HRESULT is looked up by its own code, which every
  // system's message table has.
  const DWORD lookup =
      HRESULT_FACILITY(hr) == FACILITY_WIN32 ? HRESULT_CODE(hr) : static_cast<DWORD>(hr);
  wchar_t* msg = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, lookup, 0, reinterpret_cast<wchar_t*>(&msg), 0, nullptr);
  std::string text = n > 0 && msg ? narrow(std::wstring_view(msg, n)) : std::string();
  if (msg) LocalFree(msg);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  return velmora::PlatformError{static_cast<std::uint32_t>(hr), std::move(text)};
}

velmora::PlatformError win32_error(DWORD code) {
  return hresult_error(HRESULT_FROM_WIN32(code));
}

velmora::PlatformError last_error() {
  return win32_error(GetLastError());
}

std::optional<std::string> process_image_path(DWORD pid) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process || process == INVALID_HANDLE_VALUE) return std::nullopt;
  wchar_t buf[1024];
  DWORD size = 1024;
  const BOOL ok = QueryFullProcessImageNameW(process, 0, buf, &size);
  CloseHandle(process);
  if (!ok) return std::nullopt;
  return narrow(std::wstring_view(buf, size));
}

void ensure_com() {
  thread_local bool done = false;
  if (done) return;
  done = true;
  (void)CoInitializeEx(nullptr, COINIT_MULTITHREADED);
}

}  // namespace tunedock::platform::win
