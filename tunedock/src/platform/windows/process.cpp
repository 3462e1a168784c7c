/*
 * Gives the file name of the bridge program on Windows, with its .exe suffix.
 */
#include "platform/process.hpp"

namespace tunedock::platform {

std::string bridge_program_file_name() {
  return "tabferry.exe";
}

}  // namespace tunedock::platform
