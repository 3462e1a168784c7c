#pragma once
// The media-session facility: the media transport sessions that applications report to
// the system, read as plain records, and the calls that change them.
//
// Every operation answers through a `Pending`: the implementation may complete it at once
// or later from any thread, and the caller decides how long it is willing to wait. A
// session that never answers therefore cannot hold the engine thread.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "velmora/handoff.hpp"
#include "velmora/platform_error.hpp"

namespace tunedock::platform {

// The answer of one asynchronous platform operation: its value or its platform error.
template <class T>
class Pending {
 public:
  using Result = std::variant<T, velmora::PlatformError>;

  explicit Pending(velmora::SharedResult<Result> f) : f_(std::move(f)) {}
  static Pending ready(T value) {
    return Pending(
        velmora::SharedResult<Result>::ready(Result(std::in_place_index<0>, std::move(value))));
  }
  static Pending failed(velmora::PlatformError e) {
    return Pending(
        velmora::SharedResult<Result>::ready(Result(std::in_place_index<1>, std::move(e))));
  }

  // The result once the operation completed, or nullopt when `limit` passed first.
  std::optional<Result> wait_for(std::chrono::milliseconds limit) const {
    return f_.wait_for(limit);
  }

 private:
  velmora::SharedResult<Result> f_;
};

// The completing side of a `Pending`; only the first completion counts.
template <class T>
class Completion {
 public:
  explicit Completion(velmora::ResultSetter<typename Pending<T>::Result> p) : p_(std::move(p)) {}
  void complete(typename Pending<T>::Result r) const { p_.set(std::move(r)); }
  void succeed(T value) const {
    complete(typename Pending<T>::Result(std::in_place_index<0>, std::move(value)));
  }
  void fail(velmora::PlatformError e) const {
    complete(typename Pending<T>::Result(std::in_place_index<1>, std::move(e)));
  }

 private:
  velmora::ResultSetter<typename Pending<T>::Result> p_;
};

template <class T>
std::pair<Completion<T>, Pending<T>> make_pending() {
  auto [p, f] = velmora::shared_result<typename Pending<T>::Result>();
  return {Completion<T>(std::move(p)), Pending<T>(std::move(f))};
}

// The playback status as the system numbers it.
enum class PlaybackStatus {
  Closed = 0,
  Opened = 1,
  Changing = 2,
  Stopped = 3,
  Playing = 4,
  Paused = 5
};

// What the session's playback controls allow; a query that failed reads false.
struct SessionControls {
  bool play = false;
  bool pause = false;
  bool play_pause_toggle = false;
  bool next = false;
  bool previous = false;
  bool playback_position = false;
  bool playback_rate = false;
};

// The media properties; a field that could not be read is empty.
struct MediaProperties {
  std::string title;
  std::string artist;
  std::string album_artist;
  std::string album_title;
};

// One readable session. Times are 100 ns ticks; `last_updated` is a system time in ticks
// since 1601.
struct SessionInfo {
  std::string app_id;  // the source application's id, as the session reports it
  PlaybackStatus status = PlaybackStatus::Closed;
  std::optional<double> rate;                // absent when it cannot be read
  std::int64_t end_time = 0;                 // timeline end; 0 or below: no known length
  std::optional<std::int64_t> position;      // absent when it cannot be read
  std::optional<std::int64_t> last_updated;  // absent when it cannot be read
  SessionControls controls;
  std::optional<MediaProperties> properties;  // absent when they cannot be read
};

// The sessions of one moment, in the system's order; an unreadable session is its error.
struct SessionList {
  std::optional<std::string> current_app_id;  // the system's current session, if any
  std::vector<std::variant<SessionInfo, velmora::PlatformError>> sessions;
  std::uint64_t now_file_time = 0;  // the system time of the reading, ticks since 1601
};

// How a session answered a call: it did it, it declined, or no session has that id.
enum class CallAnswer { Accepted, Refused, NoSession };

// A session's thumbnail stream. Its bytes are read only when its size is from 1 to the
// limit the caller gave; otherwise `bytes` stays empty.
struct Thumbnail {
  std::uint64_t size = 0;                   // the stream's size in bytes
  std::string bytes;                        // what was read; shorter than `size` if cut off
  std::optional<std::string> content_type;  // absent when it cannot be read
};

// The status of the first session with an id; `found` false when there is none.
struct StatusAnswer {
  bool found = false;
  std::optional<PlaybackStatus> status;  // absent when it cannot be read
};

// The system's media sessions. Each call acts on the first session, in the system's
// order, whose application id equals `app_id` exactly (case included).
class MediaSessions {
 public:
  virtual ~MediaSessions() = default;
  // Every session of this moment; fails only when the list itself cannot be had.
  virtual Pending<SessionList> list() = 0;
  // The playback status of the session with this id.
  virtual Pending<StatusAnswer> status(const std::string& app_id) = 0;
  // Asks the session to play.
  virtual Pending<CallAnswer> play(const std::string& app_id) = 0;
  // Asks the session to pause.
  virtual Pending<CallAnswer> pause(const std::string& app_id) = 0;
  // Asks the session for its next track.
  virtual Pending<CallAnswer> skip_next(const std::string& app_id) = 0;
  // Asks the session for its previous track.
  virtual Pending<CallAnswer> skip_previous(const std::string& app_id) = 0;
  // Asks the session to move to `position` (100 ns ticks from the start).
  virtual Pending<CallAnswer> change_position(const std::string& app_id, std::int64_t position) = 0;
  // Asks the session to play at `rate` times normal speed.
  virtual Pending<CallAnswer> change_rate(const std::string& app_id, double rate) = 0;
  // Opens the thumbnail of the session's media properties, reading at most `max_bytes`;
  // nullopt when the session has none (or no such session); fails when it cannot be read.
  virtual Pending<std::optional<Thumbnail>> thumbnail(const std::string& app_id,
                                                      std::uint64_t max_bytes) = 0;
};

// Obtains the system's media session manager; its error names why it is unavailable.
Pending<std::shared_ptr<MediaSessions>> open_media_sessions();

}  // namespace tunedock::platform
