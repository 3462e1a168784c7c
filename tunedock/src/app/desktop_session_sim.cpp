/*
 * Opens the simulated desktop as this run's platform. open_desktop_session opens the simulated
 * platform, creates data_dir, has its registry persist there and wraps the result in SimSession.
 * SimSession hands out the platform's facilities. Only when the control variable names a non-empty
 * path does it register the desktop ops and the caller's ops on its server, forward each line the
 * simulated desk observes to every client, and start the server. stop() tears down in reverse
 * order, and the destructor calls it again.
 */
#include <cstdlib>
#include <optional>

#include "app/desktop_session.hpp"
#include "control/control_server.hpp"
#include "control/desktop_ops.hpp"
#include "platform/sim/sim_platform.hpp"

namespace tunedock {

namespace {

// A shared_ptr whose deleter does nothing, so the object is never freed through it and must
// outlive every copy.
template <class T>
std::shared_ptr<T> unowned(T& t) {
  return std::shared_ptr<T>(&t, [](T*) {});
}

class SimSession final : public DesktopSession {
 public:
  explicit SimSession(std::unique_ptr<platform::sim::SimPlatform> sim) : sim_(std::move(sim)) {}
  ~SimSession() override { stop(); }

  platform::Platform& platform() override { return *sim_; }

  // The registry lives as long as this session, which outlives every thread that uses it.
  Facilities facilities() override {
    Facilities f;
    f.keyboard = &sim_->keyboard();
    f.desktop = sim_->desktop();
    f.audio = sim_->audio();
    f.registry = unowned(static_cast<platform::Registry&>(sim_->registry()));
    f.open_media_sessions = [] { return platform::open_media_sessions(); };
    return f;
  }

  velmora::Status start_steering(
      const std::function<void(control::ControlServer&)>& add_ops) override {
    const char* path = std::getenv(control::kControlEnv);
    // No path means no channel: success is returned, the server never starts and broadcast stays
    // silent.
    if (!path || !*path) return {};
    // Ops go in before the server starts, so a client sees every request from its first
    // connection.
    control::add_desktop_ops(server_, *sim_);
    add_ops(server_);
    observer_ =
        sim_->desk().observe([this](const platform::sim::Json& line) { server_.broadcast(line); });
    // On failure stop() also shuts down the simulated platform, so the session cannot be used
    // afterwards.
    if (auto st = server_.start(path); !st) {
      stop();
      return velmora::Error{"control channel: " + st.error()};
    }
    // Set only once the server is running; broadcast checks it before sending.
    steering_ = true;
    return {};
  }

  void broadcast(const control::Json& line) override {
    if (steering_) server_.broadcast(line);
  }

  void stop() override {
    // Cleared first so broadcasts stop before the observer and the server go away.
    steering_ = false;
    if (observer_) sim_->desk().unobserve(*observer_);
    observer_.reset();
    server_.stop();
    sim_->shutdown();
  }

 private:
  std::unique_ptr<platform::sim::SimPlatform> sim_;
  control::ControlServer server_;
  std::optional<std::uint64_t> observer_;
  std::atomic<bool> steering_{false};
};

}  // namespace

velmora::Expected<std::unique_ptr<DesktopSession>> open_desktop_session(
    const std::filesystem::path& data_dir) {
  auto sim = platform::sim::open_sim_platform();
  if (!sim) return velmora::Error{"simulated desktop: " + sim.error()};
  std::error_code ec;
  // Errors from creating the directory are held in ec and not reported; only a failure of
  // persist_in ends the opening.
  std::filesystem::create_directories(data_dir, ec);
  if (auto st = (*sim)->registry().persist_in(data_dir); !st)
    return velmora::Error{"simulated desktop: registry: " + st.error()};
  return std::unique_ptr<DesktopSession>(std::make_unique<SimSession>(std::move(*sim)));
}

}  // namespace tunedock
