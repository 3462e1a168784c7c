#include "platform/self_process.hpp"

#include <malloc.h>
#include <unistd.h>

#include <system_error>

namespace tabferry {

std::optional<std::filesystem::path> executable_path() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return p;
}

std::uint32_t own_pid() {
  return static_cast<std::uint32_t>(::getpid());
}

void keep_freed_memory_for_reuse() {
  // By default the C library trims a thread's heap as soon as 128 KiB lie free at its
  // top: with 64 KiB messages allocated on one thread and freed on another, that is
  // every few messages. Blocks up to 1 MiB (the largest frame towards the browser) come
  // from the heap, not from a mapping of their own.
  ::mallopt(M_TRIM_THRESHOLD, 4 * 1024 * 1024);
  ::mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
}

}  // namespace tabferry
