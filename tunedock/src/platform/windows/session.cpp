// The Windows desktop as the platform of a run: its facilities are the system's own, and
// it answers no steering requests.

#include "platform/session.hpp"

#include "platform/windows/audio_sessions.hpp"
#include "platform/windows/desktop.hpp"
#include "platform/windows/keyboard.hpp"
#include "platform/windows/registry.hpp"

namespace tunedock::platform {

namespace {

class WinSession final : public Session {
 public:
  WinSession()
      : desktop_(std::make_shared<win::WinDesktop>()),
        audio_(std::make_shared<win::WinAudioSessions>()),
        registry_(std::make_shared<win::WinRegistry>()) {}
  ~WinSession() override { stop(); }

  Facilities facilities() override {
    Facilities f;
    f.keyboard = &keyboard_;
    f.desktop = desktop_;
    f.audio = audio_;
    f.registry = registry_;
    f.open_media_sessions = [] { return open_media_sessions(); };
    return f;
  }

  std::vector<SteeringOp> steering_ops() override { return {}; }
  void observe(std::function<void(const SteeringJson&)>) override {}
  // Ends the hook thread's message pump.
  void stop() override { keyboard_.stop(); }

 private:
  win::WinKeyboard keyboard_;
  std::shared_ptr<win::WinDesktop> desktop_;
  std::shared_ptr<win::WinAudioSessions> audio_;
  std::shared_ptr<win::WinRegistry> registry_;
};

}  // namespace

velmora::Expected<std::unique_ptr<Session>> open_session(const std::filesystem::path&) {
  return std::unique_ptr<Session>(std::make_unique<WinSession>());
}

}  // namespace tunedock::platform
