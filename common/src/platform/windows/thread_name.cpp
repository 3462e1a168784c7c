#include "velmora/thread_name.hpp"

#include <windows.h>

#include <string>

#include "velmora/windows/text.hpp"

namespace velmora {

void set_thread_name(std::string_view name) {
  // SetThreadDescription (Windows 10, 1607) is looked up, so an older system or a loader
  // without it simply leaves the thread unnamed.
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  static const auto set = reinterpret_cast<SetDescription>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  if (!set) return;
  set(GetCurrentThread(), win::wide(name.substr(0, 15)).c_str());
}

}  // namespace velmora
