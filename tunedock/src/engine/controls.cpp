// The nine controls of the mixer, each on one target.

#include "engine/controls.hpp"

#include <fmt/format.h>

#include <cmath>

#include "engine/app_windows.hpp"
#include "engine/key_actions.hpp"
#include "velmora/app_names.hpp"

namespace tunedock::engine {

namespace {

// Reads the session's playback status, waiting at most `platform_limit`. It pauses when the status
// is Playing and otherwise plays.
velmora::Status toggle_play_pause(Engine& e, const std::string& id) {
  auto st = await_platform(*e.clock, e.ports.sessions->status(id), e.platform_limit, id);
  // Only a status that was read and says "not found" stops here. A failed read falls through to
  // play.
  if (st && !st->found) return velmora::make_error(id + " has no media session anymore");
  // An unreadable status asks for play: the safe guess for a session the user pressed.
  const bool pause = st && st->status == platform::PlaybackStatus::Playing;
  auto& s = *e.ports.sessions;
  return session_call(e, pause ? s.pause(id) : s.play(id), id, "refused play/pause");
}

velmora::Status play_pause(Engine& e, const MediaTarget& t) {
  // Any remembered seek is cleared before acting.
  e.last_seek.reset();
  velmora::Status r;
  if (is_tab_target_id(t.id)) {
    // A tab missing from the current tab list counts as not playing, so it is sent "play".
    const bool playing = tab_is_playing(e.ports.tabs->tab_targets(), t.id).value_or(false);
    r = e.ports.tabs->send_tab_command(t.id, {{"action", playing ? "pause" : "play"}});
  } else {
    r = toggle_play_pause(e, t.id);
  }
  // The notice text follows the target's listed `playing` state, not the status read for the
  // command.
  notify(e, t.id, t.title,
         r ? std::string(t.playing ? "Paused" : "Playing")
           : fmt::format("Play/pause failed: {}", r.error()));
  return r;
}

velmora::Status back_forward(Engine& e, const MediaTarget& t, bool back, Instant now) {
  // The per-target rule gives separate back and forward step sizes.
  const RuleSeconds rule = rule_seconds(e, t.id);
  const auto s = seek_relative(e, t, back, back ? rule.back : rule.forward, now);
  // A target that can't seek gets its own error. Otherwise the seek's own status is returned.
  if (s.cant_seek) return velmora::make_error(t.id + " can't seek");
  return s.status;
}

velmora::Status seek_to_control(Engine& e, const MediaTarget& t, std::uint64_t position_ms,
                                Instant now) {
  // The position is checked for seekability first, then capped against the duration when one is
  // known.
  if (!t.can_seek) return velmora::make_error(t.id + " can't seek");
  const std::uint64_t pos = capped_position(position_ms, t.duration_ms);
  return seek_to(e, t, pos, now, "\u2192 " + position_text(pos));
}

velmora::Status set_rate(Engine& e, const MediaTarget& t, double rate) {
  // NaN and infinities are refused. Any other value is clamped to the range from `kMinRate` to
  // `kMaxRate`, and the notice shows the clamped value, not the one asked for.
  if (!std::isfinite(rate)) return velmora::make_error("not a playback speed");
  e.last_seek.reset();
  const double clamped = std::clamp(rate, kMinRate, kMaxRate);
  velmora::Status r;
  if (is_tab_target_id(t.id)) {
    r = e.ports.tabs->send_tab_command(t.id, {{"action", "setRate"}, {"rate", clamped}});
    // Tab failures are reworded for the user before the notice is built.
    if (!r) r = velmora::make_error(explain_tab_error(r.error(), "change speed"));
  } else {
    r = session_call(e, e.ports.sessions->change_rate(t.id, clamped), t.id, "can't change speed");
  }
  notify(e, t.id, t.title,
         r ? fmt::format("Speed {}\u00d7", format_speed(clamped))
           : fmt::format("Speed change failed: {}", r.error()));
  return r;
}

velmora::Status focus_app(Engine& e, const std::string& id) {
  const std::string name = velmora::friendly_app_name(id);
  auto& desk = *e.ports.desktop;
  // Ids containing "!" are activated as packaged applications. All other ids are brought up
  // through one of their top-level windows.
  if (id.find('!') != std::string::npos) {
    // Foreground permission is granted before activation so that the activated application may
    // come to the front.
    desk.allow_any_set_foreground();
    if (auto err = desk.activate_application(id))
      return velmora::make_error(fmt::format("couldn't open {}: {}", name, err->text()));
    return velmora::Status::success();
  }
  const auto windows = top_level_windows(desk);
  const auto pick = pick_focus_window(windows, id);
  if (!pick) return velmora::make_error(name + " has no window to show");
  const WindowInfo& w = windows[*pick];
  // A minimised window is restored first, since bringing it forward alone would leave it
  // minimised.
  if (w.minimized) desk.restore_window(w.handle);
  // If the system refuses the foreground change, the result is an error naming the application.
  if (!desk.set_foreground_window(w.handle))
    return velmora::make_error(fmt::format("Windows kept {} in the back", name));
  return velmora::Status::success();
}

velmora::Status focus(Engine& e, const MediaTarget& t) {
  velmora::Status r;
  if (is_tab_target_id(t.id)) {
    // Foreground permission is granted before the tab command so that the browser can raise its
    // window.
    e.ports.desktop->allow_any_set_foreground();
    r = e.ports.tabs->send_tab_command(t.id, {{"action", "focus"}});
    if (!r) r = velmora::make_error(explain_tab_error(r.error(), "bring tabs to the front"));
  } else {
    r = focus_app(e, t.id);
  }
  // Only a failure shows a notice; success is silent.
  if (!r) notify(e, t.id, t.title, fmt::format("Couldn't bring it to the front: {}", r.error()));
  return r;
}

velmora::Status select(Engine& e, const MediaTarget& t) {
  std::string summary;
  // Selecting the pinned target unpins it. Selecting any other target pins it, replacing an
  // earlier pin. Either way the pin's idle timer is cleared.
  if (e.pin.pinned && *e.pin.pinned == t.id) {
    e.pin.pinned.reset();
    summary = "The media keys follow what's playing";
  } else {
    e.pin.pinned = t.id;
    summary = "The media keys act on this";
  }
  e.pin.idle_since.reset();
  notify(e, t.id, t.title, std::move(summary));
  return velmora::Status::success();
}

}  // namespace

velmora::Status dispatch_control(Engine& e, const std::string& target_id, const Control& control,
                                 Instant now) {
  // The target is looked up in a fresh listing, so a session that ended since the mixer was drawn
  // gets an error.
  const auto targets = list_targets(take_snapshot(e));
  const auto it = std::find_if(targets.begin(), targets.end(),
                               [&](const MediaTarget& t) { return t.id == target_id; });
  if (it == targets.end()) return velmora::make_error(target_id + " has no media session anymore");
  const MediaTarget& t = *it;
  using T = Control::Type;
  switch (control.type) {
    case T::PlayPause:
      return play_pause(e, t);
    case T::Next:
      // Next and Previous share `skip_track`, with the flag set for Previous. Back and Forward
      // share `back_forward` in the same way.
      return skip_track(e, t, false);
    case T::Previous:
      return skip_track(e, t, true);
    case T::Back:
      return back_forward(e, t, true, now);
    case T::Forward:
      return back_forward(e, t, false, now);
    case T::SeekTo:
      return seek_to_control(e, t, control.position_ms, now);
    case T::SetRate:
      return set_rate(e, t, control.rate);
    case T::Focus:
      return focus(e, t);
    case T::Select:
      return select(e, t);
  }
  // Reached only for a control type value outside the listed cases.
  return velmora::make_error("unknown control");
}

}  // namespace tunedock::engine
