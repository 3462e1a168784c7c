// The file helpers on Windows: paths go to the system as UTF-16 (the path's own wide
// form), and every error is the system's text for GetLastError.

#include "velmora/files.hpp"

#include <windows.h>

#include <atomic>
#include <string>

#include "velmora/os_error.hpp"
#include "velmora/windows/handle.hpp"
#include "velmora/windows/text.hpp"

namespace velmora {

namespace {

using win::UniqueHandle;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens a regular file for reading; a folder, pipe or device is refused without waiting.
Expected<HANDLE> open_regular(const std::filesystem::path& p) {
  UniqueHandle f(CreateFileW(p.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f) return Error{last_os_error_text()};
  if (GetFileType(f.get()) != FILE_TYPE_DISK) return Error{"not a regular file"};
  return f.release();
}

Expected<std::size_t> read_some(HANDLE h, char* buf, std::size_t n) {
  DWORD got = 0;
  const DWORD want = n > MAXDWORD ? MAXDWORD : static_cast<DWORD>(n);
  if (!::ReadFile(h, buf, want, &got, nullptr)) return Error{last_os_error_text()};
  return static_cast<std::size_t>(got);
}

Status write_whole(HANDLE h, std::string_view bytes, std::size_t& written) {
  written = 0;
  while (written < bytes.size()) {
    const std::size_t left = bytes.size() - written;
    DWORD n = 0;
    if (!WriteFile(h, bytes.data() + written, left > MAXDWORD ? MAXDWORD : static_cast<DWORD>(left),
                   &n, nullptr))
      return Error{last_os_error_text()};
    written += n;
  }
  return {};
}

HANDLE handle_of(std::intptr_t h) {
  return reinterpret_cast<HANDLE>(h);
}

// A name for the temporary file that no other writer of this process or another picks.
std::wstring temporary_name(const std::filesystem::path& p) {
  static std::atomic<unsigned> counter{0};
  const unsigned long long tag = (static_cast<unsigned long long>(GetCurrentProcessId()) << 32) ^
                                 (static_cast<unsigned long long>(GetTickCount64()) << 8) ^
                                 counter.fetch_add(1);
  static constexpr wchar_t kDigits[] = L"0123456789abcdefghijklmnopqrstuvwxyz";
  std::wstring suffix;
  unsigned long long v = tag;
  for (int i = 0; i < 6; ++i) {
    suffix.push_back(kDigits[v % 36]);
    v /= 36;
  }
  return (p.parent_path() / (p.filename().wstring() + L".tmp-" + suffix)).wstring();
}

}  // namespace

Expected<std::string> read_file(const std::filesystem::path& p) {
  auto opened = open_regular(p);
  if (!opened) return Error{opened.error()};
  UniqueHandle f(*opened);
  std::string out;
  char buf[65536];
  for (;;) {
    auto n = read_some(f.get(), buf, sizeof buf);
    if (!n) return Error{n.error()};
    if (*n == 0) break;
    out.append(buf, *n);
  }
  return out;
}

void FileHandle::close() {
  if (handle_ != -1) CloseHandle(handle_of(handle_));
  handle_ = -1;
}

Expected<ReadFile> ReadFile::open(const std::filesystem::path& p) {
  auto opened = open_regular(p);
  if (!opened) return Error{opened.error()};
  UniqueHandle f(*opened);
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(f.get(), &size)) return Error{last_os_error_text()};
  return ReadFile(reinterpret_cast<std::intptr_t>(f.release()),
                  static_cast<std::uint64_t>(size.QuadPart));
}

Expected<std::size_t> ReadFile::read(char* buf, std::size_t n) {
  return read_some(handle_of(handle_.get()), buf, n);
}

Status write_file_atomic(const std::filesystem::path& p, std::string_view bytes) {
  const std::wstring tmp = temporary_name(p);
  UniqueHandle f(CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f) return Error{last_os_error_text()};
  // The error text is taken before the clean-up, which sets the last error anew.
  auto fail = [&](Status st) {
    f.reset();
    DeleteFileW(tmp.c_str());
    return st;
  };
  std::size_t written = 0;
  if (auto st = write_whole(f.get(), bytes, written); !st) return fail(st);
  if (!FlushFileBuffers(f.get())) return fail(Error{last_os_error_text()});
  if (!CloseHandle(f.release())) {
    Status st = Error{last_os_error_text()};
    DeleteFileW(tmp.c_str());
    return st;
  }
  if (!MoveFileExW(tmp.c_str(), p.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    Status st = Error{last_os_error_text()};
    DeleteFileW(tmp.c_str());
    return st;
  }
  return {};
}

Status remove_file(const std::filesystem::path& p) {
  if (DeleteFileW(p.c_str())) return {};
  const DWORD e = GetLastError();
  if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return {};
  return Error{os_error_text(static_cast<int>(e))};
}

Expected<AppendFile> AppendFile::open(const std::filesystem::path& p, std::uint64_t& size) {
  // Appending only: every write goes to the end, whoever else writes the file. Others may
  // read it, and remove it (the log starts anew that way). Reading its attributes is what
  // GetFileSizeEx needs.
  UniqueHandle f(CreateFileW(p.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                             kShareAll, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f) return Error{last_os_error_text()};
  if (GetFileType(f.get()) != FILE_TYPE_DISK) return Error{"not a regular file"};
  LARGE_INTEGER got{};
  if (!GetFileSizeEx(f.get(), &got)) return Error{last_os_error_text()};
  size = static_cast<std::uint64_t>(got.QuadPart);
  return AppendFile(reinterpret_cast<std::intptr_t>(f.release()));
}

Status AppendFile::write_all(std::string_view bytes, std::size_t& written) {
  return write_whole(handle_of(handle_.get()), bytes, written);
}

std::FILE* open_c_file(const std::filesystem::path& p, const char* mode) {
  return _wfopen(p.c_str(), win::wide(mode).c_str());
}

}  // namespace velmora
