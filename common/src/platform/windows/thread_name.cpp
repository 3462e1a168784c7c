#include "velmora/thread_name.hpp"

#include <windows.h>

#include <string>

namespace velmora {

void set_thread_name(std::string_view name) {
  // SetThreadDescription (Windows 10, 1607) is looked up, so an older system or a loader
  // without it simply leaves the thread unnamed.
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  static const auto set = reinterpret_cast<SetDescription>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  if (!set) return;
  const std::string cut(name.substr(0, 15));
  std::wstring wide(cut.size() + 1, L'\0');
  const int n = MultiByteToWideChar(CP_UTF8, 0, cut.data(), static_cast<int>(cut.size()),
                                    wide.data(), static_cast<int>(wide.size()));
  wide.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  set(GetCurrentThread(), wide.c_str());
}

}  // namespace velmora
