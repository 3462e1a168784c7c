#pragma once
// The platform of this run: its facilities, what it can be steered through from outside,
// and its end. Which implementation is built is chosen by the build (VELMORA_PLATFORM):
// the simulated desktop (`sim/` with `linux/`) or, later, Windows (`windows/`).

#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/audio_sessions.hpp"
#include "platform/desktop.hpp"
#include "platform/keyboard.hpp"
#include "platform/media_sessions.hpp"
#include "platform/registry.hpp"
#include "velmora/expected.hpp"

namespace tunedock::platform {

// How the engine thread obtains the media sessions at its start.
using OpenMediaSessions = std::function<Pending<std::shared_ptr<MediaSessions>>()>;

// The facilities the program's parts are built on; valid until the session has stopped.
struct Facilities {
  Keyboard* keyboard = nullptr;
  std::shared_ptr<Desktop> desktop;
  std::shared_ptr<AudioSessions> audio;
  std::shared_ptr<Registry> registry;
  OpenMediaSessions open_media_sessions;
};

// One JSON object per steering line: a request (with `id` and `op`), its answer, or a
// line the platform tells every steering client.
using SteeringJson = nlohmann::ordered_json;
using SteeringReply = std::function<void(velmora::Expected<SteeringJson>)>;

// A steering request this platform answers itself (the simulated desktop's `key` and
// `desk`). `handle` gets the whole request and answers it once, from any thread; it runs
// on the steering channel's thread and must not block.
struct SteeringOp {
  std::string op;
  std::function<void(const SteeringJson& request, SteeringReply reply)> handle;
};

class Session {
 public:
  virtual ~Session() = default;
  virtual Facilities facilities() = 0;
  // The steering requests of this platform; none on a real desktop.
  virtual std::vector<SteeringOp> steering_ops() = 0;
  // From now until stop(), `sink` gets every line the platform has to tell steering
  // clients (the calls made on a simulated desktop), on the thread that made the call;
  // it replaces the sink before it, and nullptr ends the observation.
  virtual void observe(std::function<void(const SteeringJson&)> sink) = 0;
  // Ends the observation and the platform's pumps, so that threads waiting in them
  // return (at exit only).
  virtual void stop() = 0;
};

// The platform of this build; `data_dir` holds what it keeps between runs. The error says
// why it cannot be had.
velmora::Expected<std::unique_ptr<Session>> open_session(const std::filesystem::path& data_dir);

}  // namespace tunedock::platform
