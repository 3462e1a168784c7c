#include "platform/self_process.hpp"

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

}  // namespace tabferry
