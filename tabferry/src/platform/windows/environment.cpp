// Read in UTF-16: the narrow getenv gives the value in the ANSI code page, where every
// character outside it has already become "?".

#include "platform/environment.hpp"

#include <windows.h>

#include "velmora/text.hpp"
#include "velmora/windows/text.hpp"

namespace tabferry {

std::optional<std::string> environment_variable(std::string_view name) {
  const std::wstring wname = velmora::win::wide(name);
  std::wstring value;
  // The size asked for includes the terminator, so an empty value still asks for 1; 0
  // means the variable is not there. A value that grows between the calls asks again.
  for (DWORD size = GetEnvironmentVariableW(wname.c_str(), nullptr, 0); size > 0;) {
    value.resize(size);
    // An empty value also copies 0 units; only the error code tells it from a variable
    // removed meanwhile.
    SetLastError(ERROR_SUCCESS);
    const DWORD got = GetEnvironmentVariableW(wname.c_str(), value.data(), size);
    if (got == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    if (got < size) {
      value.resize(got);
      auto utf8 = velmora::win::narrow_keeping_unpaired(value);
      if (!velmora::is_valid_utf8(utf8)) return std::nullopt;
      return utf8;
    }
    size = got;
  }
  return std::nullopt;
}

}  // namespace tabferry
