/*
 * Opens a capped log file in the log folder and installs it, together with standard output, as the
 * program's log sinks.
 */
#include "startup/logging.hpp"

#include "shell/identity.hpp"
#include "velmora/log.hpp"
#include "velmora/log_sinks.hpp"

namespace tunedock::app {

std::filesystem::path log_file_path(const std::filesystem::path& log_dir) {
  return log_dir / (std::string(kProductName) + ".log");
}

velmora::Status install_logging(const std::filesystem::path& log_dir) {
  // The file is capped at kLogFileMaxBytes, 40000 bytes.
  auto file = velmora::log::OneFileSink::open(log_file_path(log_dir), kLogFileMaxBytes);
  if (!file) return velmora::Error{file.error()};
  auto out = std::make_shared<velmora::log::StreamSink>(stdout);
  velmora::log::install({out, *file}, spdlog::level::info);
  return {};
}

}  // namespace tunedock::app
