#include <cstdlib>
#include <optional>

#include "app/desktop_session.hpp"
#include "control/control_server.hpp"
#include "control/desktop_ops.hpp"
#include "platform/sim/sim_platform.hpp"

namespace tunedock {

namespace {

class SimSession final : public DesktopSession {
 public:
  explicit SimSession(std::unique_ptr<platform::sim::SimPlatform> sim) : sim_(std::move(sim)) {}
  ~SimSession() override { stop(); }

  platform::Platform& platform() override { return *sim_; }

  velmora::Status start_steering() override {
    const char* path = std::getenv(control::kControlEnv);
    if (!path || !*path) return {};
    control::add_desktop_ops(server_, *sim_);
    observer_ =
        sim_->desk().observe([this](const platform::sim::Json& line) { server_.broadcast(line); });
    if (auto st = server_.start(path); !st) {
      stop();
      return velmora::Error{"control channel: " + st.error()};
    }
    return {};
  }

  void stop() override {
    if (observer_) sim_->desk().unobserve(*observer_);
    observer_.reset();
    server_.stop();
    sim_->shutdown();
  }

 private:
  std::unique_ptr<platform::sim::SimPlatform> sim_;
  control::ControlServer server_;
  std::optional<std::uint64_t> observer_;
};

}  // namespace

velmora::Expected<std::unique_ptr<DesktopSession>> open_desktop_session() {
  auto sim = platform::sim::open_sim_platform();
  if (!sim) return velmora::Error{"simulated desktop: " + sim.error()};
  return std::unique_ptr<DesktopSession>(std::make_unique<SimSession>(std::move(*sim)));
}

}  // namespace tunedock
