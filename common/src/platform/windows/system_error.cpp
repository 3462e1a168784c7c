#include "velmora/windows/error.hpp"
#include "velmora/windows/handle.hpp"
#include "velmora/windows/text.hpp"

namespace velmora::win {

std::string system_message(DWORD code) {
  LocalMemory<wchar_t> msg;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(msg.put()), 0, nullptr);
  std::string text = n > 0 && msg ? narrow(std::wstring_view(msg.get(), n)) : std::string();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  return text;
}

PlatformError hresult_error(HRESULT hr) {
  // A Win32 error wrapped in an HRESULT is looked up by its own code, which every
  // system's message table has.
  const DWORD lookup =
      HRESULT_FACILITY(hr) == FACILITY_WIN32 ? HRESULT_CODE(hr) : static_cast<DWORD>(hr);
  return PlatformError{static_cast<std::uint32_t>(hr), system_message(lookup)};
}

PlatformError win32_error(DWORD code) {
  return hresult_error(HRESULT_FROM_WIN32(code));
}

PlatformError last_error() {
  return win32_error(GetLastError());
}

}  // namespace velmora::win
