/*
 * Keeps one process-wide table of named loggers that all write through a single distributing sink.
 * install can therefore swap the sinks and level of every logger at once, including loggers
 * created earlier. After uninstall the sink list is empty, so records go nowhere until the next
 * install.
 */
#include "velmora/log.hpp"

#include <spdlog/sinks/dist_sink.h>

#include <map>
#include <mutex>
#include <string>

namespace velmora::log {

namespace {

struct Registry {
  std::mutex mu;
  std::shared_ptr<spdlog::sinks::dist_sink_mt> dist =
      std::make_shared<spdlog::sinks::dist_sink_mt>();
  std::map<std::string, Logger, std::less<>> loggers;
  spdlog::level::level_enum threshold = spdlog::level::info;
};

Registry& registry() {
  // Never destroyed: threads may still log while the process exits.
  static Registry* r = new Registry;
  return *r;
}

}  // namespace

Logger target(std::string_view name) {
  auto& r = registry();
  std::lock_guard lk(r.mu);
  auto it = r.loggers.find(name);
  if (it != r.loggers.end()) return it->second;
  auto lg = std::make_shared<spdlog::logger>(std::string(name), r.dist);
  lg->set_level(r.threshold);
  // trace is the lowest level, so every record is flushed at once.
  lg->flush_on(spdlog::level::trace);
  r.loggers.emplace(std::string(name), lg);
  return lg;
}

void install(std::vector<spdlog::sink_ptr> sinks, spdlog::level::level_enum threshold) {
  auto& r = registry();
  std::lock_guard lk(r.mu);
  r.dist->set_sinks(std::move(sinks));
  r.threshold = threshold;
  for (auto& [_, lg] : r.loggers) lg->set_level(threshold);
}

void uninstall() {
  auto& r = registry();
  std::lock_guard lk(r.mu);
  r.dist->set_sinks({});
}

}  // namespace velmora::log
