#pragma once
// The simulated media transport sessions: the section "sessions" (the ordered list and
// the system's current session) and the calls that read and steer them. Every operation
// completes on a thread of its own, after passing its failure switch, so a hung call
// leaves its `Pending` open and holds nobody else.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/media_sessions.hpp"
#include "platform/sim/call_threads.hpp"
#include "platform/sim/sim_desktop.hpp"

namespace tunedock::platform::sim {

class SimMediaSessions final : public MediaSessions {
 public:
  // Registers the section "sessions" and the calls "media_open", "media_list",
  // "media_status", "media_play", "media_pause", "media_skip_next",
  // "media_skip_previous", "media_change_position", "media_change_rate" and
  // "media_thumbnail".
  explicit SimMediaSessions(SimDesktop& desk);
  ~SimMediaSessions() override;

  // What `open_media_sessions()` answers while this facility is the process's own: this
  // facility, once the "media_open" switch lets it through.
  Pending<std::shared_ptr<MediaSessions>> open(std::shared_ptr<MediaSessions> self);

  Pending<SessionList> list() override;
  Pending<StatusAnswer> status(const std::string& app_id) override;
  Pending<CallAnswer> play(const std::string& app_id) override;
  Pending<CallAnswer> pause(const std::string& app_id) override;
  Pending<CallAnswer> skip_next(const std::string& app_id) override;
  Pending<CallAnswer> skip_previous(const std::string& app_id) override;
  Pending<CallAnswer> change_position(const std::string& app_id, std::int64_t position) override;
  Pending<CallAnswer> change_rate(const std::string& app_id, double rate) override;

  // The thumbnail of the first readable session with this id: nullopt when it has none
  // (or there is no such session); its bytes only when its size is 1 to `max_bytes`.
  Pending<std::optional<Thumbnail>> thumbnail(const std::string& app_id,
                                              std::uint64_t max_bytes) override;

  // Ends every call in flight (the desktop must be shut down) and fails later calls.
  void close();

 private:
  struct Session {
    std::optional<velmora::PlatformError> unreadable;
    std::string app_id;
    PlaybackStatus status = PlaybackStatus::Closed;
    std::optional<double> rate;
    std::int64_t end = 0;
    std::optional<std::int64_t> position;
    std::optional<std::int64_t> updated;  // file time of `position`
    SessionControls controls;
    std::optional<MediaProperties> properties;
    std::optional<Thumbnail> thumbnail;
    std::optional<velmora::PlatformError> thumbnail_error;  // the stream cannot be read
  };
  enum class Act { Play, Pause, Next, Previous, Seek, Rate };

  Pending<CallAnswer> act(Act what, const std::string& app_id, std::int64_t position, double rate);
  CallAnswer apply_act(Act what, const std::string& app_id, std::int64_t position, double rate);
  Session* find(const std::string& app_id);

  velmora::Status check_section(const Json& v) const;
  void apply_section(const Json& v);
  Json get_section() const;

  template <class T, class F>
  Pending<T> run(const char* call, F body);

  SimDesktop& desk_;
  CallThreads threads_;
  mutable std::mutex mu_;
  std::optional<std::string> current_;
  std::vector<Session> sessions_;
};

// Makes `m` the facility that `open_media_sessions()` hands out (null: none, and the
// manager is unavailable). The simulated platform does this for the facility it owns.
void set_process_media_sessions(std::shared_ptr<SimMediaSessions> m);
// Stops handing out `m`, if it is the one handed out.
void release_process_media_sessions(const SimMediaSessions* m);

}  // namespace tunedock::platform::sim
