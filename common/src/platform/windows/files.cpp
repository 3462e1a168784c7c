// What the Windows build uses of the file helpers: reading a file whole, and a path opened
// for the C library. Writing files whole and the append-only file serve tunedock, which
// has no Windows build.

#include "velmora/files.hpp"

#include <windows.h>

#include <string>

#include "velmora/os_error.hpp"

namespace velmora {

namespace {

// Closes a file handle on every path out.
struct Handle {
  HANDLE h = INVALID_HANDLE_VALUE;
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

std::wstring widen(const char* s) {
  std::wstring out;
  for (; *s; ++s) out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*s)));
  return out;
}

}  // namespace

Expected<std::string> read_file(const std::filesystem::path& p) {
  Handle f;
  f.h = CreateFileW(p.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f.h == INVALID_HANDLE_VALUE) return Error{last_os_error_text()};
  // A pipe or a device could keep the read waiting: regular files only.
  if (GetFileType(f.h) != FILE_TYPE_DISK) return Error{"not a regular file"};
  std::string out;
  char buf[65536];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(f.h, buf, sizeof buf, &n, nullptr)) return Error{last_os_error_text()};
    if (n == 0) break;
    out.append(buf, n);
  }
  return out;
}

std::FILE* open_c_file(const std::filesystem::path& p, const char* mode) {
  return _wfopen(p.c_str(), widen(mode).c_str());
}

}  // namespace velmora
