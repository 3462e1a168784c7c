/*
 * Holds the actions every engine step shares: passing a key on, reporting an action to the log and
 * the UI sink, taking a snapshot of sessions and tabs, refreshing the target list, and reading a
 * target's rule. refresh_targets builds on take_snapshot, and both update Engine state that later
 * calls read: the failure flag, the play history and the pin.
 */
#include "engine/engine_state.hpp"

#include <exception>

#include "engine/engine_log.hpp"
#include "engine/system_sessions.hpp"
#include "velmora/log.hpp"
#include "velmora/text.hpp"
#include "velmora/time.hpp"

namespace tunedock::engine {

void send_marked_key(Engine& e, std::uint32_t vk) {
  platform::pass_key_on(*e.ports.keyboard, vk);
}

void notify(Engine& e, std::optional<std::string> app_id, std::optional<std::string> title,
            std::string summary) {
  // The level check spares escaping both texts when info lines are not written.
  if (lg()->should_log(spdlog::level::info))
    lg()->info("{}: {}", app_id ? velmora::escape_control(*app_id) : std::string("-"),
               velmora::escape_control(summary));
  if (!e.ui_sink) return;
  try {
    e.ui_sink(MediaAction{std::move(app_id), std::move(title), std::move(summary)});
  } catch (const std::exception& ex) {
    // The sink only forwards to the windows; losing one action must not stop the engine.
    lg()->warn("media action not delivered: {}", ex.what());
  }
}

MediaSnapshot take_snapshot(Engine& e) {
  MediaSnapshot snap;
  snap.tabs = e.ports.tabs ? e.ports.tabs->tab_targets() : std::vector<TabTarget>{};
  snap.now_unix_ms = velmora::unix_now_ms();
  auto list =
      await_platform(*e.clock, e.ports.sessions->list(), e.platform_limit, "the media sessions");
  // A failed or late listing still returns the tabs, with no sessions.
  if (!list) {
    // The mixer lists every second: one line per failure, not one per listing, so the
    // log keeps what came before.
    if (!e.listing_failure_logged) lg()->warn("media sessions not listed: {}", list.error());
    e.listing_failure_logged = true;
    return snap;
  }
  // Clearing the flag after a success lets the next failure be logged again.
  e.listing_failure_logged = false;
  std::vector<velmora::PlatformError> skipped;
  snap.sessions = read_system_sessions(*list, &skipped);
  for (const auto& err : skipped) lg()->warn("skipping unreadable media session: {}", err.text());
  return snap;
}

Refreshed refresh_targets(Engine& e, Instant now) {
  Refreshed r;
  r.snapshot = take_snapshot(e);
  r.targets = list_targets(r.snapshot);
  const auto seen = seen_of(r.targets);
  // History and pin expiry see the whole list, before dismissed targets are dropped, so a
  // dismissed target still counts as seen.
  e.play_history = rebuild_history(e.play_history, seen, now);
  apply_pin_expiry(e.pin, seen, now);
  drop_dismissed(r.targets, e.dismissed);
  return r;
}

RuleSeconds rule_seconds(Engine& e, const std::string& target_id) {
  return rule_for(*e.settings->snapshot(), target_id);
}

}  // namespace tunedock::engine
