// The simulated desktop as the platform of a run.

#include <atomic>
#include <mutex>
#include <optional>

#include "platform/session.hpp"
#include "platform/sim/sim_platform.hpp"

namespace tunedock::platform {

namespace {

// Makes a shared_ptr that points at `t` without owning it. Its deleter does nothing, so releasing
// the last copy leaves `t` to its real owner.
template <class T>
std::shared_ptr<T> unowned(T& t) {
  return std::shared_ptr<T>(&t, [](T*) {});
}

class SimSession final : public Session {
 public:
  explicit SimSession(std::unique_ptr<sim::SimPlatform> sim) : sim_(std::move(sim)) {}
  ~SimSession() override { stop(); }

  // The registry lives as long as this session, which outlives every thread that uses it.
  Facilities facilities() override {
    Facilities f;
    f.keyboard = &sim_->keyboard();
    f.desktop = sim_->desktop();
    f.audio = sim_->audio();
    // The registry belongs to the platform held in `sim_`, so the facilities get a non-owning
    // pointer rather than a second owner.
    f.registry = unowned(static_cast<Registry&>(sim_->registry()));
    f.open_media_sessions = [] { return open_media_sessions(); };
    return f;
  }

  std::vector<SteeringOp> steering_ops() override { return sim::steering_ops(*sim_); }

  // Keeps at most one observer. Any earlier sink is unhooked from the desk first, and an empty
  // `sink` just removes it.
  void observe(std::function<void(const SteeringJson&)> sink) override {
    std::lock_guard lk(mu_);
    if (observer_) sim_->desk().unobserve(*observer_);
    observer_.reset();
    if (sink) observer_ = sim_->desk().observe(std::move(sink));
  }

  void stop() override {
    {
      std::lock_guard lk(mu_);
      if (observer_) sim_->desk().unobserve(*observer_);
      observer_.reset();
    }
    sim_->shutdown();
  }

 private:
  std::unique_ptr<sim::SimPlatform> sim_;
  std::mutex mu_;
  std::optional<std::uint64_t> observer_;
};

}  // namespace

velmora::Expected<std::unique_ptr<Session>> open_session(const std::filesystem::path& data_dir) {
  auto sim = sim::open_sim_platform();
  if (!sim) return velmora::Error{"simulated desktop: " + sim.error()};
  std::error_code ec;
  // An error making the folder is dropped here; persist_in then works with the folder as it
  // stands.
  std::filesystem::create_directories(data_dir, ec);
  // The registry is tied to the data folder before the session exists, so later writes go to the
  // file. A failure here ends the open.
  if (auto st = (*sim)->registry().persist_in(data_dir); !st)
    return velmora::Error{"simulated desktop: registry: " + st.error()};
  return std::unique_ptr<Session>(std::make_unique<SimSession>(std::move(*sim)));
}

}  // namespace tunedock::platform
