/*
 * Simulates the system's media session manager. The "sessions" section holds a list of sessions,
 * readable or standing for an unreadable one, and a current app id; each asynchronous call runs
 * its body on threads_ and answers through a Pending. Every call passes desk_.enter_call under its
 * own name inside the worker task, so a switch fails or hangs it there, not on the caller's
 * thread. Positions and times are kept as 100 ns ticks and shown to scenarios as milliseconds, and
 * transport actions bring a playing session's position up to now before changing it, then record
 * the call with its answer. open_media_sessions opens whatever set_process_media_sessions last
 * stored.
 */
#include "platform/sim/sim_media.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/sim/demo_desktop.hpp"
#include "platform/sim/sim_fields.hpp"
#include "velmora/base64.hpp"
#include "velmora/saturating.hpp"
#include "velmora/time.hpp"

namespace tunedock::platform::sim {

namespace {

// 1 ms is 10 000 ticks, so endMs 180000 is stored as 1 800 000 000 ticks.
constexpr std::int64_t kTicksPerMs = 10'000;
// Enough for any timeline (about 28 000 years) while ticks stay far from overflow.
constexpr double kMaxMs = 9e14;

// What a call answers once the facility has closed: the system's "object has been closed".
const velmora::PlatformError kClosed{0x80000013, "The object has been closed."};
const velmora::PlatformError kNoThread{
    0x8007000E, "Not enough memory resources are available to complete this operation."};

// Any start result other than Closed is answered as the out-of-memory error.
velmora::PlatformError start_error(CallThreads::Start s) {
  return s == CallThreads::Start::Closed ? kClosed : kNoThread;
}

// One table serves status text both ways: check_session and apply_section search it by name,
// get_section by value.
const std::pair<PlaybackStatus, const char*> kStatusNames[] = {
    {PlaybackStatus::Closed, "closed"},     {PlaybackStatus::Opened, "opened"},
    {PlaybackStatus::Changing, "changing"}, {PlaybackStatus::Stopped, "stopped"},
    {PlaybackStatus::Playing, "playing"},   {PlaybackStatus::Paused, "paused"},
};

// get_section writes `controls` in this order.
const char* const kControlNames[] = {"play",     "pause", "playPauseToggle", "next", "previous",
                                     "position", "rate"};

// An unknown name gives null, which check_session uses to refuse it; apply_section relies on that
// check before writing through the pointer.
bool* control_flag(SessionControls& c, std::string_view name) {
  if (name == "play") return &c.play;
  if (name == "pause") return &c.pause;
  if (name == "playPauseToggle") return &c.play_pause_toggle;
  if (name == "next") return &c.next;
  if (name == "previous") return &c.previous;
  if (name == "position") return &c.playback_position;
  if (name == "rate") return &c.playback_rate;
  return nullptr;
}

// Uses the sat_ helpers instead of plain arithmetic; the largest checked updatedAt, 9e14 ms, is
// 9e18 ticks before the epoch offset is added.
std::int64_t file_time_from_unix_ms(std::uint64_t ms) {
  return velmora::sat_cast<std::int64_t>(
      velmora::sat_add(velmora::kFileTimeUnixEpoch, velmora::sat_mul(ms, std::uint64_t{10'000})));
}

// A missing field passes, null passes only where nullable, and anything else must be an integer
// from 0 to kMaxMs. So positionMs 1.5 fails as not whole, positionMs null passes, and endMs null
// fails.
velmora::Status check_ms(const Json& s, const char* field, bool nullable) {
  if (!s.contains(field)) return {};
  const Json& v = s[field];
  if (nullable && v.is_null()) return {};
  if (!v.is_number_integer() || !is_number_in(v, 0, kMaxMs))
    return velmora::Error{std::string("`") + field + "` must be whole milliseconds from 0" +
                          (nullable ? ", or null when unreadable" : "")};
  return {};
}

// An entry with `error` stands for a session the system cannot read, and only an optional appId
// may sit beside it. Otherwise appId is required and every other field is optional.
velmora::Status check_session(const Json& s) {
  if (!s.is_object()) return velmora::Error{"expected an object"};
  if (s.contains("error")) {
    if (auto st = only_fields(s, {"appId", "error"}); !st) return st;
    if (auto st = check_error_record(s["error"]); !st)
      return velmora::Error{"`error`: " + st.error()};
    return {};
  }
  if (auto st = only_fields(s, {"appId", "status", "endMs", "positionMs", "updatedAt", "rate",
                                "controls", "properties", "thumbnail"});
      !st)
    return st;
  if (!s.contains("appId") || !s["appId"].is_string())
    return velmora::Error{"`appId` must be a string"};
  if (s.contains("status")) {
    bool known = false;
    for (auto& [st, name] : kStatusNames) known = known || s["status"] == name;
    if (!known)
      return velmora::Error{
          "`status` must be one of closed, opened, changing, stopped, playing, paused"};
  }
  // endMs may not be null, while positionMs and updatedAt may.
  for (auto [f, nullable] : {std::pair{"endMs", false}, {"positionMs", true}, {"updatedAt", true}})
    if (auto st = check_ms(s, f, nullable); !st) return st;
  // Zero and negative rates pass here; apply_act advances such a session at 1.0 and refuses them
  // as a requested rate change.
  if (s.contains("rate") && !s["rate"].is_null() && !is_number_in(s["rate"], -1e6, 1e6))
    return velmora::Error{"`rate` must be a number, or null when unreadable"};
  if (s.contains("controls")) {
    if (!s["controls"].is_array()) return velmora::Error{"`controls` must be an array of names"};
    // A scratch SessionControls lets control_flag test each name without a second list of names.
    SessionControls c;
    for (const auto& n : s["controls"])
      if (!n.is_string() || !control_flag(c, n.get<std::string>()))
        return velmora::Error{"`controls`: " + n.dump() +
                              " is not one of play, pause, playPauseToggle, next, previous, "
                              "position, rate"};
  }
  if (s.contains("properties") && !s["properties"].is_null()) {
    const Json& p = s["properties"];
    if (!p.is_object())
      return velmora::Error{"`properties` must be an object, or null when unreadable"};
    if (auto st = only_fields(p, {"title", "artist", "albumArtist", "albumTitle"}); !st)
      return velmora::Error{"`properties`: " + st.error()};
    for (const auto& [k, x] : p.items())
      if (!x.is_string()) return velmora::Error{"`properties`: `" + k + "` must be a string"};
  }
  // A thumbnail is either {"error": record} alone or both `type` and `base64`. The base64 text
  // must decode here, because apply_section dereferences the decode.
  if (s.contains("thumbnail")) {
    const Json& t = s["thumbnail"];
    if (!t.is_object()) return velmora::Error{"`thumbnail` must be an object"};
    if (t.contains("error")) {
      if (auto st = only_fields(t, {"error"}); !st)
        return velmora::Error{"`thumbnail`: `error` stands alone"};
      if (auto st = check_error_record(t["error"]); !st)
        return velmora::Error{"`thumbnail`: `error`: " + st.error()};
    } else {
      if (auto st = only_fields(t, {"type", "base64"}); !st)
        return velmora::Error{"`thumbnail`: " + st.error()};
      if (!t.contains("type") || !(t["type"].is_string() || t["type"].is_null()))
        return velmora::Error{"`thumbnail`: `type` must be a string, or null when unreadable"};
      if (!t.contains("base64") || !t["base64"].is_string() ||
          !velmora::base64_decode(t["base64"].get<std::string>()))
        return velmora::Error{"`thumbnail`: `base64` must be standard base64 text"};
    }
  }
  return {};
}

// The process-wide manager, read and replaced only under g_process_mu.
std::mutex g_process_mu;
std::shared_ptr<SimMediaSessions> g_process;

}  // namespace

// The media calls are declared without can_raise, so check_failures refuses a raise switch for
// them.
SimMediaSessions::SimMediaSessions(SimDesktop& desk) : desk_(desk) {
  for (const char* c :
       {"media_open", "media_list", "media_status", "media_play", "media_pause", "media_skip_next",
        "media_skip_previous", "media_change_position", "media_change_rate", "media_thumbnail"})
    desk_.declare_call(c);
  desk_.add_section(Section{"sessions", [this](const Json& v) { return check_section(v); },
                            [this](const Json& v) { apply_section(v); },
                            [this] { return get_section(); }, demo::sessions()});
}

SimMediaSessions::~SimMediaSessions() {
  close();
}

void SimMediaSessions::close() {
  threads_.close();
}

// Runs body on threads_ after enter_call: a switched error fails the Pending, and otherwise body's
// value succeeds it. If no thread starts, the Pending comes back already failed and body never
// runs. `call` is captured as a pointer, and every caller passes a string literal or an entry of
// the static kCalls.
template <class T, class F>
Pending<T> SimMediaSessions::run(const char* call, F body) {
  auto [done, pending] = make_pending<T>();
  const auto started = threads_.run([this, call, done = done, body = std::move(body)] {
    if (auto err = desk_.enter_call(call)) return done.fail(*err);
    done.succeed(body());
  });
  if (started != CallThreads::Start::Started) return Pending<T>::failed(start_error(started));
  return pending;
}

// Answers with the pointer it was given, so the caller receives this same object as a
// MediaSessions.
Pending<std::shared_ptr<MediaSessions>> SimMediaSessions::open(
    std::shared_ptr<MediaSessions> self) {
  return run<std::shared_ptr<MediaSessions>>("media_open", [self] { return self; });
}

// Copies every session under mu_ in list order, with the current app id and the time of the
// listing. Positions are not advanced here, so callers get the stored position together with its
// updated time.
Pending<SessionList> SimMediaSessions::list() {
  return run<SessionList>("media_list", [this] {
    SessionList out;
    std::lock_guard lk(mu_);
    out.now_file_time = now_file_time();
    out.current_app_id = current_;
    for (const auto& s : sessions_) {
      if (s.unreadable) {
        // An unreadable session becomes the list's error alternative (index 1), carrying its error
        // record.
        out.sessions.emplace_back(std::in_place_index<1>, *s.unreadable);
        continue;
      }
      SessionInfo info;
      info.app_id = s.app_id;
      info.status = s.status;
      info.rate = s.rate;
      info.end_time = s.end;
      info.position = s.position;
      info.last_updated = s.updated;
      info.controls = s.controls;
      info.properties = s.properties;
      out.sessions.emplace_back(std::in_place_index<0>, std::move(info));
    }
    return out;
  });
}

// Only found and status are written, so an unknown or unreadable app id leaves the answer as
// constructed instead of failing the call.
Pending<StatusAnswer> SimMediaSessions::status(const std::string& app_id) {
  return run<StatusAnswer>("media_status", [this, app_id] {
    std::lock_guard lk(mu_);
    StatusAnswer a;
    if (const Session* s = find(app_id)) {
      a.found = true;
      a.status = s->status;
    }
    return a;
  });
}

// Each transport call maps to one Act; the position and rate it does not use are passed as zero.
Pending<CallAnswer> SimMediaSessions::play(const std::string& app_id) {
  return act(Act::Play, app_id, 0, 0);
}
Pending<CallAnswer> SimMediaSessions::pause(const std::string& app_id) {
  return act(Act::Pause, app_id, 0, 0);
}
Pending<CallAnswer> SimMediaSessions::skip_next(const std::string& app_id) {
  return act(Act::Next, app_id, 0, 0);
}
Pending<CallAnswer> SimMediaSessions::skip_previous(const std::string& app_id) {
  return act(Act::Previous, app_id, 0, 0);
}
Pending<CallAnswer> SimMediaSessions::change_position(const std::string& app_id,
                                                      std::int64_t position) {
  return act(Act::Seek, app_id, position, 0);
}
Pending<CallAnswer> SimMediaSessions::change_rate(const std::string& app_id, double rate) {
  return act(Act::Rate, app_id, 0, rate);
}

// Built like run, with three answers: the session's thumbnail error fails the call; no session or
// no thumbnail succeeds with an empty optional; otherwise a copy of the thumbnail comes back. done
// is always called after mu_ is released.
Pending<std::optional<Thumbnail>> SimMediaSessions::thumbnail(const std::string& app_id,
                                                              std::uint64_t max_bytes) {
  using Answer = std::optional<Thumbnail>;
  auto [done, pending] = make_pending<Answer>();
  const auto started = threads_.run([this, done = done, app_id, max_bytes] {
    if (auto err = desk_.enter_call("media_thumbnail")) return done.fail(*err);
    std::unique_lock lk(mu_);
    const Session* s = find(app_id);
    if (s && s->thumbnail_error) {
      const auto e = *s->thumbnail_error;
      lk.unlock();
      return done.fail(e);
    }
    if (!s || !s->thumbnail) {
      lk.unlock();
      return done.succeed(Answer());
    }
    Thumbnail t = *s->thumbnail;
    lk.unlock();
    // A stream that is empty or larger than the caller takes is not read.
    if (t.size < 1 || t.size > max_bytes) t.bytes.clear();
    // size keeps its value when bytes are cleared, so a 5000-byte thumbnail with max_bytes 4096
    // answers size 5000 and no bytes.
    done.succeed(std::move(t));
  });
  if (started != CallThreads::Start::Started) return Pending<Answer>::failed(start_error(started));
  return pending;
}

// Skips unreadable entries even when their appId matches, and returns the first match, so a
// duplicate app id is reachable only through its first entry. Callers hold mu_.
SimMediaSessions::Session* SimMediaSessions::find(const std::string& app_id) {
  for (auto& s : sessions_)
    if (!s.unreadable && s.app_id == app_id) return &s;
  return nullptr;
}

// The call name comes from kCalls by Act's value, so the two orders must match. The call is
// recorded with its answer even when refused. A seek records both ticks and whole milliseconds
// (position 25 000 gives positionMs 2), and a non-finite rate is recorded as null because JSON has
// no NaN.
Pending<CallAnswer> SimMediaSessions::act(Act what, const std::string& app_id,
                                          std::int64_t position, double rate) {
  static constexpr const char* kCalls[] = {
      "media_play",          "media_pause",           "media_skip_next",
      "media_skip_previous", "media_change_position", "media_change_rate"};
  return run<CallAnswer>(kCalls[static_cast<int>(what)], [=, this] {
    const CallAnswer a = apply_act(what, app_id, position, rate);
    Json fields{{"appId", app_id}};
    if (what == Act::Seek) {
      fields["position"] = position;
      fields["positionMs"] = position / kTicksPerMs;
    }
    if (what == Act::Rate) fields["rate"] = std::isfinite(rate) ? Json(rate) : Json(nullptr);
    fields["answer"] = a == CallAnswer::Accepted  ? "accepted"
                       : a == CallAnswer::Refused ? "refused"
                                                  : "noSession";
    desk_.record_call(kCalls[static_cast<int>(what)], std::move(fields));
    return a;
  });
}

// Answers NoSession for an unknown or unreadable app id and Refused when the session's control
// flag for this act is off; otherwise it changes the session and answers Accepted.
CallAnswer SimMediaSessions::apply_act(Act what, const std::string& app_id, std::int64_t position,
                                       double rate) {
  std::lock_guard lk(mu_);
  Session* s = find(app_id);
  if (!s) return CallAnswer::NoSession;
  const bool allowed = what == Act::Play       ? s->controls.play
                       : what == Act::Pause    ? s->controls.pause
                       : what == Act::Next     ? s->controls.next
                       : what == Act::Previous ? s->controls.previous
                       : what == Act::Seek     ? s->controls.playback_position
                                               : s->controls.playback_rate;
  // A rate the player cannot play is declined, as players decline it.
  if (!allowed || (what == Act::Rate && !(std::isfinite(rate) && rate > 0)))
    return CallAnswer::Refused;

  // Bring the position up to now before anything changes how it moves.
  const auto now = velmora::sat_cast<std::int64_t>(now_file_time());
  // An unknown position counts as 0. For example, a session playing at rate 2.0 at position 10 s,
  // updated 3 s ago (30 000 000 ticks), moves 60 000 000 ticks, so pos becomes 160 000 000, that
  // is 16 s. A session that is not playing, or has no updated time, keeps its stored position.
  std::int64_t pos = s->position.value_or(0);
  if (s->status == PlaybackStatus::Playing && s->updated) {
    // A clock behind the updated time gives 0 rather than a backward move.
    const std::int64_t elapsed = std::max<std::int64_t>(0, velmora::sat_sub(now, *s->updated));
    // A missing, zero or negative rate advances at 1.0.
    const double factor = s->rate && *s->rate > 0 ? *s->rate : 1.0;
    const double moved = static_cast<double>(elapsed) * factor;
    // moved is clamped before the cast, since a double at or above 9e18 may not fit in int64.
    pos = velmora::sat_add(pos, moved >= 9e18 ? std::numeric_limits<std::int64_t>::max()
                                              : static_cast<std::int64_t>(moved));
  }
  switch (what) {
    case Act::Play:
      s->status = PlaybackStatus::Playing;
      break;
    case Act::Pause:
      s->status = PlaybackStatus::Paused;
      break;
    case Act::Next:
    case Act::Previous:
      pos = 0;  // the new track starts from its beginning
      break;
    case Act::Seek:
      pos = position;
      break;
    case Act::Rate:
      s->rate = rate;
      break;
  }
  // An end of 0 sets no limit; otherwise pos stops at the end, so a seek past endMs lands on it.
  // Negative results become 0, and updated moves to now, so later advances measure from this
  // moment.
  if (s->end > 0) pos = std::min(pos, s->end);
  s->position = std::max<std::int64_t>(0, pos);
  s->updated = now;
  return CallAnswer::Accepted;
}

// `list` and `current` are both optional, and each list error carries its index, e.g. "`list`[2]:
// `appId` must be a string".
velmora::Status SimMediaSessions::check_section(const Json& v) const {
  if (!v.is_object()) return velmora::Error{"expected an object with `list` and `current`"};
  if (auto st = only_fields(v, {"current", "list"}); !st) return st;
  if (v.contains("current") && !v["current"].is_null() && !v["current"].is_string())
    return velmora::Error{"`current` must be an application id or null"};
  if (v.contains("list")) {
    if (!v["list"].is_array()) return velmora::Error{"`list` must be an array of sessions"};
    for (std::size_t i = 0; i < v["list"].size(); ++i)
      if (auto st = check_session(v["list"][i]); !st)
        return velmora::Error{"`list`[" + std::to_string(i) + "]: " + st.error()};
  }
  return {};
}

// Builds the whole list before taking mu_ and swaps it in, so a running call sees either the old
// list or the new one. For fields left out: status is closed, rate 1.0, end and position 0, all
// controls on, and properties four empty strings. An explicit null leaves rate, position, updated
// or properties unset.
void SimMediaSessions::apply_section(const Json& v) {
  const auto now = velmora::sat_cast<std::int64_t>(now_file_time());
  std::vector<Session> next;
  for (const auto& j : v.value("list", Json::array())) {
    Session s;
    if (j.contains("error")) {
      s.unreadable = read_error_record(j["error"]);
      s.app_id = j.value("appId", "");
      next.push_back(std::move(s));
      continue;
    }
    s.app_id = j["appId"].get<std::string>();
    const std::string status = j.value("status", "closed");
    for (auto& [st, name] : kStatusNames)
      if (status == name) s.status = st;
    s.rate = 1.0;
    if (j.contains("rate"))
      s.rate = j["rate"].is_null() ? std::nullopt : std::optional(j["rate"].get<double>());
    // A missing endMs, or 0, gives end 0, which apply_act treats as no end.
    s.end = j.value("endMs", std::int64_t{0}) * kTicksPerMs;
    s.position = 0;
    if (j.contains("positionMs"))
      s.position = j["positionMs"].is_null()
                       ? std::nullopt
                       : std::optional(j["positionMs"].get<std::int64_t>() * kTicksPerMs);
    // Without `updatedAt` the position holds at the moment the section is set.
    s.updated = now;
    if (j.contains("updatedAt"))
      s.updated = j["updatedAt"].is_null()
                      ? std::nullopt
                      : std::optional(file_time_from_unix_ms(j["updatedAt"].get<std::uint64_t>()));
    if (j.contains("controls")) {
      // Listed controls are switched on over the controls Session starts with.
      for (const auto& n : j["controls"]) *control_flag(s.controls, n.get<std::string>()) = true;
    } else {
      s.controls = SessionControls{true, true, true, true, true, true, true};
    }
    // properties stays unset only for an explicit null.
    if (!j.contains("properties") || !j["properties"].is_null()) {
      const Json p = j.value("properties", Json::object());
      s.properties = MediaProperties{p.value("title", ""), p.value("artist", ""),
                                     p.value("albumArtist", ""), p.value("albumTitle", "")};
    }
    if (j.contains("thumbnail") && j["thumbnail"].contains("error")) {
      s.thumbnail_error = read_error_record(j["thumbnail"]["error"]);
    } else if (j.contains("thumbnail")) {
      const Json& t = j["thumbnail"];
      Thumbnail th;
      th.bytes = *velmora::base64_decode(t["base64"].get<std::string>());
      // size is the decoded byte count, which thumbnail compares with max_bytes.
      th.size = th.bytes.size();
      if (t["type"].is_string()) th.content_type = t["type"].get<std::string>();
      s.thumbnail = std::move(th);
    }
    next.push_back(std::move(s));
  }
  std::lock_guard lk(mu_);
  sessions_ = std::move(next);
  // current goes back to none unless the new value names one, even when `current` is left out.
  current_.reset();
  if (v.contains("current") && v["current"].is_string()) current_ = v["current"].get<std::string>();
}

// Writes each field in the form check_session takes, so the value can be set back. Ticks become
// milliseconds by integer division (25 999 ticks show as positionMs 2), and the stored position is
// shown as it is, not advanced to now.
Json SimMediaSessions::get_section() const {
  std::lock_guard lk(mu_);
  Json list = Json::array();
  for (const auto& s : sessions_) {
    if (s.unreadable) {
      Json j{{"appId", s.app_id}, {"error", error_record(*s.unreadable)}};
      list.push_back(std::move(j));
      continue;
    }
    Json j{{"appId", s.app_id}};
    for (auto& [st, name] : kStatusNames)
      if (s.status == st) j["status"] = name;
    j["endMs"] = s.end / kTicksPerMs;
    j["positionMs"] = s.position ? Json(*s.position / kTicksPerMs) : Json(nullptr);
    j["updatedAt"] = s.updated ? Json(velmora::unix_ms_from_file_time(static_cast<std::uint64_t>(
                                     std::max<std::int64_t>(0, *s.updated))))
                               : Json(nullptr);
    j["rate"] = s.rate ? Json(*s.rate) : Json(nullptr);
    Json controls = Json::array();
    SessionControls c = s.controls;
    for (const char* n : kControlNames)
      if (*control_flag(c, n)) controls.push_back(n);
    j["controls"] = std::move(controls);
    if (s.properties)
      j["properties"] = Json{{"title", s.properties->title},
                             {"artist", s.properties->artist},
                             {"albumArtist", s.properties->album_artist},
                             {"albumTitle", s.properties->album_title}};
    else
      j["properties"] = nullptr;
    if (s.thumbnail_error) j["thumbnail"] = Json{{"error", error_record(*s.thumbnail_error)}};
    if (s.thumbnail)
      j["thumbnail"] = Json{
          {"type", s.thumbnail->content_type ? Json(*s.thumbnail->content_type) : Json(nullptr)},
          {"base64", velmora::base64_encode(s.thumbnail->bytes)}};
    list.push_back(std::move(j));
  }
  return Json{{"current", current_ ? Json(*current_) : Json(nullptr)}, {"list", std::move(list)}};
}

// Replaces the manager that open_media_sessions hands out; storing null makes later opens fail
// with "Class not registered".
void set_process_media_sessions(std::shared_ptr<SimMediaSessions> m) {
  std::lock_guard lk(g_process_mu);
  g_process = std::move(m);
}

// Clears the pointer only while it still points at m, so releasing an older instance leaves a
// newer one in place.
void release_process_media_sessions(const SimMediaSessions* m) {
  std::lock_guard lk(g_process_mu);
  if (g_process.get() == m) g_process.reset();
}

}  // namespace tunedock::platform::sim

namespace tunedock::platform {

// The pointer is copied under the lock and open is called outside it, so the manager stays alive
// through the open even if it is released meanwhile.
Pending<std::shared_ptr<MediaSessions>> open_media_sessions() {
  std::shared_ptr<sim::SimMediaSessions> m;
  {
    std::lock_guard lk(sim::g_process_mu);
    m = sim::g_process;
  }
  // REGDB_E_CLASSNOTREG: what the system answers when the manager's class is missing.
  if (!m)
    return Pending<std::shared_ptr<MediaSessions>>::failed(
        velmora::PlatformError{0x80040154, "Class not registered"});
  return m->open(m);
}

}  // namespace tunedock::platform
