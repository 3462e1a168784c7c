#include "velmora/files.hpp"

#include <windows.h>

#include <algorithm>
#include <atomic>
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
  void close() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    h = INVALID_HANDLE_VALUE;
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
  std::string out;
  char buf[65536];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(f.h, buf, sizeof buf, &n, nullptr)) return Error{last_os_error_text()};
    if (n == 0) break;
    out.append(buf, n);
  }
  return out;
}

Status write_file_atomic(const std::filesystem::path& p, std::string_view bytes) {
  static std::atomic<unsigned> counter{0};
  auto tmp = p;
  tmp += L".tmp-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter);
  Handle f;
  f.h = CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                    nullptr);
  if (f.h == INVALID_HANDLE_VALUE) return Error{last_os_error_text()};
  auto fail = [&] {
    auto e = last_os_error_text();
    f.close();
    DeleteFileW(tmp.c_str());
    return Status(Error{e});
  };
  std::size_t off = 0;
  while (off < bytes.size()) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - off, 1u << 30));
    DWORD n = 0;
    if (!WriteFile(f.h, bytes.data() + off, want, &n, nullptr)) return fail();
    off += n;
  }
  if (!FlushFileBuffers(f.h)) return fail();
  f.close();
  if (!MoveFileExW(tmp.c_str(), p.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    auto e = last_os_error_text();
    DeleteFileW(tmp.c_str());
    return Error{e};
  }
  return {};
}

std::FILE* open_c_file(const std::filesystem::path& p, const char* mode) {
  return _wfopen(p.c_str(), widen(mode).c_str());
}

}  // namespace velmora
