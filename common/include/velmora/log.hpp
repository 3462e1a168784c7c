#pragma once
// The one logging facade. A record has a level, a target (the module path, such as
// "tunedock_lib::settings") and a message. Each target is an spdlog logger; all of them
// write through one shared distributing sink, so outputs installed later (standard
// output, the log file) reach every target, including loggers made before installation.
//
//   static const auto lg = velmora::log::target("tunedock_lib::settings");
//   lg->warn("ignoring invalid {}: {}", path, err);

#include <spdlog/logger.h>
#include <spdlog/sinks/sink.h>

#include <memory>
#include <string_view>
#include <vector>

namespace velmora::log {

using Logger = std::shared_ptr<spdlog::logger>;

// The logger of one target (made on first use, then shared).
Logger target(std::string_view name);

// Replaces the outputs every target writes to, and sets the threshold of every target.
void install(std::vector<spdlog::sink_ptr> sinks, spdlog::level::level_enum threshold);

// Removes every output (records are then dropped); for tests and shutdown.
void uninstall();

}  // namespace velmora::log
