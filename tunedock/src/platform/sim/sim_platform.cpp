#include "platform/sim/sim_platform.hpp"

#include <cstdlib>

namespace tunedock::platform::sim {

SimPlatform::SimPlatform()
    : keyboard_(desk_),
      media_(std::make_shared<SimMediaSessions>(desk_)),
      audio_(std::make_shared<SimAudioSessions>(desk_)),
      windows_(std::make_shared<SimWindows>(desk_)),
      registry_(desk_) {
  set_process_media_sessions(media_);
}

SimPlatform::~SimPlatform() {
  // Hung calls return once the desktop is shut down; then no call thread is left that
  // could touch the desktop after it is gone, even if the engine still holds a facility.
  desk_.shutdown();
  release_process_media_sessions(media_.get());
  media_->close();
}

velmora::Expected<std::unique_ptr<SimPlatform>> open_sim_platform() {
  auto p = std::make_unique<SimPlatform>();
  const char* path = std::getenv(kScenarioEnv);
  velmora::Status st = path ? load_scenario_file(p->desk(), path) : p->desk().load_demo();
  if (!st) return velmora::Error{st.error()};
  return p;
}

}  // namespace tunedock::platform::sim
