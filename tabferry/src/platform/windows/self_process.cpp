#include "platform/self_process.hpp"

#include <windows.h>

#include <string>

namespace tabferry {

std::optional<std::filesystem::path> executable_path() {
  // Long paths can exceed MAX_PATH; grow until the whole path fits.
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return std::nullopt;
    if (n < buf.size()) {
      buf.resize(n);
      return std::filesystem::path(buf);
    }
    if (buf.size() >= 32768) return std::nullopt;
    buf.resize(buf.size() * 2);
  }
}

std::uint32_t own_pid() {
  return static_cast<std::uint32_t>(GetCurrentProcessId());
}

void keep_freed_memory_for_reuse() {
  // The process heap keeps freed blocks for reuse by itself.
}

}  // namespace tabferry
