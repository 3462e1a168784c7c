/*
 * Linux answers for the process facility: the running program's path from the /proc/self/exe link,
 * and the bridge program's name.
 */
#include <system_error>

#include "platform/process.hpp"
#include "velmora/os_error.hpp"

namespace tunedock::platform {

velmora::Expected<std::filesystem::path> current_exe() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return velmora::Error{velmora::os_error_text(ec.value())};
  return p;
}

std::string bridge_program_file_name() { return "tabferry"; }

}  // namespace tunedock::platform
