// The Next/Previous and play/pause keys, and the skip and seek they come down to.

#include "engine/key_actions.hpp"

#include <fmt/format.h>

#include "engine/app_windows.hpp"
#include "engine/controls.hpp"
#include "velmora/saturating.hpp"

namespace tunedock::engine {

namespace {

// A session's answer to a call, as success or the text to show.
velmora::Status call_status(const velmora::Expected<platform::CallAnswer>& r, const std::string& id,
                            std::string_view refused) {
  // A failed or unanswered wait keeps its own error text.
  if (!r) return velmora::make_error(r.error());
  switch (*r) {
    case platform::CallAnswer::Accepted:
      return velmora::Status::success();
    case platform::CallAnswer::Refused:
      return velmora::make_error(fmt::format("{} {}", id, refused));
    case platform::CallAnswer::NoSession:
      // NoSession leaves the switch for the message below, e.g. "{id} has no media session
      // anymore".
      break;
  }
  return velmora::make_error(id + " has no media session anymore");
}

}  // namespace

velmora::Status session_call(Engine& e, const platform::Pending<platform::CallAnswer>& op,
                             const std::string& id, std::string_view refused) {
  // The wait runs on the engine's clock for at most platform_limit, naming the session by its id.
  return call_status(await_platform(*e.clock, op, e.platform_limit, id), id, refused);
}

velmora::Status skip_track(Engine& e, const MediaTarget& target, bool previous) {
  // Every skip forgets the last seek, so a later relative seek does not build on a position set on
  // the track before.
  e.last_seek.reset();
  velmora::Status r;
  // Tab targets get a command through the tab source; every other id is a system session.
  if (is_tab_target_id(target.id)) {
    r = e.ports.tabs->send_tab_command(target.id, {{"action", previous ? "previous" : "next"}});
  } else {
    auto& s = *e.ports.sessions;
    r = session_call(e, previous ? s.skip_previous(target.id) : s.skip_next(target.id), target.id,
                     "refused the skip");
  }
  // The outcome is reported either way, e.g. "Skip failed: {id} refused the skip".
  notify(e, target.id, target.title,
         r ? std::string(previous ? "Previous track" : "Next track")
           : fmt::format("Skip failed: {}", r.error()));
  return r;
}

velmora::Status seek_to(Engine& e, const MediaTarget& target, std::uint64_t position_ms,
                        Instant now, const std::string& summary) {
  velmora::Status r;
  if (is_tab_target_id(target.id)) {
    r = e.ports.tabs->send_tab_command(target.id,
                                       {{"action", "seekTo"}, {"positionMs", position_ms}});
  } else {
    r = session_call(e, e.ports.sessions->change_position(target.id, ms_to_ticks(position_ms)),
                     target.id, "refused the seek");
  }
  // A failed seek leaves last_seek as it was.
  if (!r) {
    notify(e, target.id, target.title, fmt::format("Seek failed: {}", r.error()));
    return r;
  }
  // The position sent and the instant are kept so the next relative seek can start from them;
  // sat_cast holds a position beyond the int64 range at its maximum.
  e.last_seek =
      LastSeek{target.id, std::chrono::milliseconds(velmora::sat_cast<std::int64_t>(position_ms)),
               now, target.playing};
  notify(e, target.id, target.title, summary);
  return r;
}

SeekResult seek_relative(Engine& e, const MediaTarget& target, bool back, std::uint32_t seconds,
                         Instant now) {
  const auto base = seek_base(target, e.last_seek, now);
  // With no base position nothing is sent, and cant_seek lets the caller fall back to a skip.
  if (!base) return SeekResult{true, {}};
  const std::uint64_t pos = relative_position(*base, back, seconds, target.duration_ms);
  return SeekResult{false, seek_to(e, target, pos, now, relative_seek_summary(back, seconds, pos))};
}

void key_action(Engine& e, bool hold, TrackKey key, Instant now) {
  const bool prev = key == TrackKey::Prev;
  // Each press lists afresh, so the target is chosen among the sessions of this moment.
  auto r = refresh_targets(e, now);
  auto idx = current_target(r.targets, e.play_history, e.pin.pinned);
  // With no pinned or current target, the one that played most recently is taken.
  if (!idx) idx = most_recent_target(r.targets, recent_sessions(r.snapshot), e.play_history, now);
  if (!idx) {
    // With no target at all the key goes on to the system.
    send_marked_key(e, prev ? kVkMediaPrevTrack : kVkMediaNextTrack);
    notify(e, std::nullopt, std::nullopt,
           fmt::format("No media session, passed {} through", prev ? "Prev" : "Next"));
    return;
  }
  const MediaTarget target = r.targets[*idx];
  const RuleSeconds rule = rule_seconds(e, target.id);
  // Whether this press seeks depends on the episode flag, tap or hold, and the rule's track
  // setting; a seek that cannot be done falls through to a skip.
  if (press_seeks(target.is_episode, hold, rule.track)) {
    const auto s = seek_relative(e, target, prev, prev ? rule.back : rule.forward, now);
    if (!s.cant_seek) return;
  }
  skip_track(e, target, prev);
}

std::optional<PlayPauseTarget> play_pause_target(
    const std::vector<MediaTarget>& targets, const PlayHistoryMap& history,
    const std::optional<std::string>& pinned,
    const std::function<std::optional<WindowInfo>()>& foreground,
    const std::vector<RecentSession>& recent, Instant now) {
  if (auto idx = current_target(targets, history, pinned))
    return PlayPauseTarget{*idx, PlayPauseBy::Current};
  std::vector<std::size_t> collected;
  // The foreground window is asked for only here, once no target is current.
  if (const auto fg = foreground()) {
    // Every target whose id matches the window's application or its process is a candidate.
    for (std::size_t i = 0; i < targets.size(); ++i)
      if (window_app_id_matches(*fg, targets[i].id) || window_process_matches(*fg, targets[i].id))
        collected.push_back(i);
  }
  if (collected.empty()) {
    if (auto idx = most_recent_target(targets, recent, history, now))
      return PlayPauseTarget{*idx, PlayPauseBy::Recent};
    return std::nullopt;
  }
  // Among the candidates, the one with the shortest time since it last played wins; a candidate
  // absent from `recent`, or with no such time, cannot win.
  std::optional<std::size_t> idx;
  std::optional<std::chrono::nanoseconds> best_time;
  for (std::size_t i : collected) {
    const auto& id = targets[i].id;
    for (const auto& s : recent) {
      if (s.app_id != id) continue;
      const auto t = since_last_played(history, id, s.idle_for, now);
      if (t && (!best_time || *t < *best_time)) {
        best_time = t;
        idx = i;
      }
      // Only the first recent entry with this id counts.
      break;
    }
  }
  // When no candidate has a time, the first candidate is used.
  return PlayPauseTarget{idx.value_or(collected.front()), PlayPauseBy::Foreground};
}

void play_pause_key(Engine& e, Instant now) {
  auto r = refresh_targets(e, now);
  const auto chosen = play_pause_target(
      r.targets, e.play_history, e.pin.pinned, [&e] { return foreground_window(*e.ports.desktop); },
      recent_sessions(r.snapshot), now);
  if (!chosen) {
    // No target takes the key, so it goes on to the system.
    send_marked_key(e, kVkMediaPlayPause);
    notify(e, std::nullopt, std::nullopt, "No media session, passed play/pause through");
    return;
  }
  // The outcome is reported by the control itself.
  (void)dispatch_control(e, r.targets[chosen->index].id, Control{Control::Type::PlayPause}, now);
}

}  // namespace tunedock::engine
