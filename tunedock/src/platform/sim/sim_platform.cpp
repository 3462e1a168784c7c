#include "platform/sim/sim_platform.hpp"

#include <cstdlib>

namespace tunedock::platform::sim {

SimPlatform::SimPlatform() : keyboard_(desk_) {}

SimPlatform::~SimPlatform() {
  desk_.shutdown();
}

velmora::Expected<std::unique_ptr<SimPlatform>> open_sim_platform() {
  auto p = std::make_unique<SimPlatform>();
  const char* path = std::getenv(kScenarioEnv);
  velmora::Status st = path ? load_scenario_file(p->desk(), path) : p->desk().load_demo();
  if (!st) return velmora::Error{st.error()};
  return p;
}

}  // namespace tunedock::platform::sim
