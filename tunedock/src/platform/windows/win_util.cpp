/*
 * Looks up a process's image path and starts COM on each thread; a thread-local flag makes
 * CoInitializeEx run at most once per thread.
 */
#include "platform/windows/win_util.hpp"

#include <objbase.h>

namespace tunedock::platform::win {

std::optional<std::string> process_image_path(DWORD pid) {
  const UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) return std::nullopt;
  wchar_t buf[1024];
  DWORD size = 1024;
  if (!QueryFullProcessImageNameW(process.get(), 0, buf, &size)) return std::nullopt;
  // On success QueryFullProcessImageNameW leaves in size the characters written, without the NUL.
  return narrow(std::wstring_view(buf, size));
}

void ensure_com() {
  thread_local bool done = false;
  if (done) return;
  done = true;
  (void)CoInitializeEx(nullptr, COINIT_MULTITHREADED);
}

}  // namespace tunedock::platform::win
