#include "engine/engine.hpp"

#include <exception>
#include <type_traits>

#include "engine/controls.hpp"
#include "engine/engine_log.hpp"
#include "engine/key_actions.hpp"
#include "engine/media_lists.hpp"
#include "velmora/log.hpp"

namespace tunedock::engine {

namespace {

std::chrono::milliseconds hold_time(const Engine& e) {
  return std::chrono::milliseconds(e.settings->snapshot()->value.hold_ms);
}

void housekeeping(Engine& e, Instant now) {
  const auto targets = list_targets(take_snapshot(e));
  const auto seen = seen_of(targets);
  e.play_history = rebuild_history(e.play_history, seen, now);
  apply_pin_expiry(e.pin, seen, now);
}

void dismiss(Engine& e, const std::string& app_id) {
  if (e.pin.pinned && *e.pin.pinned == app_id) e.pin.pinned.reset();
  const auto targets = list_targets(take_snapshot(e));
  bool playing = false;
  for (const auto& t : targets)
    if (t.id == app_id && t.playing) playing = true;
  e.dismissed.insert_or_assign(app_id, !playing);
}

// Answers every asker of a list request with the one listing.
template <class List, class Value>
void answer_all(List& v, Value list) {
  for (auto& r : v.joined) r.post(list);
  v.reply.post(std::move(list));
}

void handle(Engine& e, EngineMessage& m, Instant now) {
  if (deadline_of(m) <= now) {
    // Its asker has stopped waiting and answered for itself: carrying it out now would
    // act long after the user asked. Dropping it closes its reply.
    lg()->debug("a request that waited too long was dropped");
    return;
  }
  std::visit(
      [&](auto& v) {
        using M = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<M, msg::Key>) {
          if (on_key_event(e.press, v)) key_action(e, false, v.key, now);
        } else if constexpr (std::is_same_v<M, msg::VolumeKey>) {
          volume_key(e, v.key, now);
        } else if constexpr (std::is_same_v<M, msg::PlayPauseKey>) {
          play_pause_key(e, now);
        } else if constexpr (std::is_same_v<M, msg::ListTargets>) {
          answer_all(v, list_targets(take_snapshot(e)));
        } else if constexpr (std::is_same_v<M, msg::ListSessions>) {
          answer_all(v, now_playing(e, now));
        } else if constexpr (std::is_same_v<M, msg::ControlRequest>) {
          // Its asker may give up at any instant from now on; acting only once the claim
          // is ours means that an asker who gave up first has answered the truth.
          if (!v.claim.take()) {
            lg()->debug("a control whose asker stopped waiting was dropped");
            return;
          }
          const auto r = dispatch_control(e, v.app_id, v.control, now);
          v.reply.post(r.ok() ? std::nullopt : std::optional<std::string>(r.error()));
        } else if constexpr (std::is_same_v<M, msg::GetArt>) {
          v.reply.post(art_for(e, v.art_id));
        } else if constexpr (std::is_same_v<M, msg::Dismiss>) {
          dismiss(e, v.app_id);
        }
      },
      m);
}

void take_one(Engine& e, EngineMessage m) {
  if (e.backlog.put(std::move(m)) != EngineBacklog::Put::Refused) {
    e.refusing = false;
    return;
  }
  if (!e.refusing)
    lg()->warn("{} requests wait for the engine already; refusing more until one is served",
               kMaxWaitingRequests);
  e.refusing = true;
}

// Takes into the backlog what the channel holds, in one lock.
void take_queued(Engine& e, EngineReceiver& rx) {
  std::vector<EngineMessage> queued;
  rx.try_receive_all(queued);
  for (auto& m : queued) take_one(e, std::move(m));
}

// The engine is gone for the rest of the run: closing its channel makes the keyboard hook
// leave every key to the system, as when the program is disabled, and every command answer
// "engine stopped" at once.
void engine_ended(const char* why, EngineReceiver& rx,
                  velmora::ReplySender<velmora::Status>& engine_ready) {
  lg()->error("media engine stopped: {}; the media keys go to the system from now on", why);
  rx.close();
  engine_ready.post(velmora::make_error(std::string("media engine failed: ") + why));
}

}  // namespace

void engine_loop(Engine& e, EngineReceiver& rx) {
  EngineClock& clock = *e.clock;
  for (;;) {
    const auto hold = hold_time(e);
    if (e.backlog.empty()) {
      const Instant deadline = next_deadline(e.press, hold, e.next_tick);
      EngineMessage m;
      const auto got = clock.next_message(rx, deadline, m);
      if (got == velmora::RecvStatus::Closed) return;
      if (got == velmora::RecvStatus::Message) take_one(e, std::move(m));
    }
    take_queued(e, rx);
    try {
      if (auto m = e.backlog.next()) handle(e, *m, clock.now());
      const Instant now = clock.now();
      if (hold_due(e.press, hold, now)) {
        e.press.hold_fired = true;
        key_action(e, true, e.press.held_key, now);
      }
      const Instant tick_now = clock.now();
      if (tick_now >= e.next_tick) {
        housekeeping(e, tick_now);
        e.next_tick = tick_now + kHousekeepingEvery;
      }
    } catch (const std::exception& ex) {
      // A request that failed this way drops its reply channel, so its asker sees the
      // channel closed instead of waiting out its limit.
      lg()->error("engine message failed: {}", ex.what());
    }
  }
}

void engine_thread_main(velmora::ReplySender<velmora::Status> engine_ready, UiSink ui_sink,
                        EngineReceiver rx, std::shared_ptr<TabSource> tabs,
                        std::shared_ptr<settings::SharedSettings> settings,
                        OpenMediaSessions open_sessions, std::shared_ptr<platform::Desktop> desktop,
                        platform::Keyboard* keyboard, AudioPorts audio, EngineClock* clock) {
  if (!clock) clock = &steady_engine_clock();
  try {
    // A failed start closes the channel before answering, so that every request sent from
    // then on fails at once ("engine stopped") instead of waiting out its time.
    if (!desktop || !keyboard) {
      rx.close();
      engine_ready.post(velmora::make_error("media engine started without the desktop"));
      return;
    }
    auto opened =
        await_platform(*clock, open_sessions(), kSessionManagerLimit, "the media session manager");
    if (opened && !*opened) opened = velmora::make_error("no media session manager");
    if (!opened) {
      rx.close();
      engine_ready.post(
          velmora::make_error("media session manager unavailable: " + opened.error()));
      return;
    }
    Engine e(EnginePorts{std::move(*opened), tabs ? std::move(tabs) : std::make_shared<NoTabs>(),
                         std::move(desktop), keyboard, std::move(audio)},
             std::move(settings), std::move(ui_sink), clock->now());
    e.clock = clock;
    engine_ready.post(velmora::Status::success());
    engine_loop(e, rx);
  } catch (const std::exception& ex) {
    engine_ended(ex.what(), rx, engine_ready);
  } catch (...) {
    // Not one of ours: a system function that raises (as a stub does) ends up here. The
    // engine's state cannot be trusted after it, so the engine ends as after any other.
    engine_ended("a fault that is not a program error", rx, engine_ready);
  }
}

}  // namespace tunedock::engine
