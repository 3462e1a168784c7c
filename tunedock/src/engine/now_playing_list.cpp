/*
 * Holds the steps the engine runs, in order, on each listing of cards. Dismissals are first
 * updated from the fresh list and then applied. Jump lengths come from the rules. The cards are
 * sorted by playing state and recency from the play history. Long-idle cards are filtered out.
 * Finally one app id is marked as the media keys' target. Because the sort comes before
 * filter_idle, the idle cards kept regardless of age are the most recently played ones. Because
 * marking comes last, only cards still listed can become the key target.
 */
#include "engine/now_playing_list.hpp"

#include <algorithm>

#include "engine/rules.hpp"

namespace tunedock::engine {

std::vector<Seen> seen_of(const std::vector<NowPlayingSession>& sessions) {
  std::vector<Seen> seen;
  seen.reserve(sessions.size());
  for (const auto& s : sessions) seen.push_back(Seen{s.app_id, s.playing});
  return seen;
}

void update_dismissals(Dismissals& dismissed, const std::vector<NowPlayingSession>& sessions) {
  for (auto it = dismissed.begin(); it != dismissed.end();) {
    const auto s = std::find_if(sessions.begin(), sessions.end(),
                                [&](const NowPlayingSession& n) { return n.app_id == it->first; });
    // A session dismissed while playing stays hidden as long as it keeps playing. Once it is seen
    // stopped its flag turns true, and the next time it plays the dismissal ends. A session
    // missing from the listing also ends its dismissal.
    if (s == sessions.end() || (s->playing && it->second)) {
      it = dismissed.erase(it);
      continue;
    }
    if (!s->playing) it->second = true;
    ++it;
  }
}

void drop_dismissed(std::vector<NowPlayingSession>& sessions, const Dismissals& dismissed) {
  if (dismissed.empty()) return;
  std::erase_if(sessions, [&](const NowPlayingSession& s) { return dismissed.contains(s.app_id); });
}

void apply_jump_lengths(std::vector<NowPlayingSession>& sessions,
                        const settings::LiveSettings& settings) {
  for (auto& s : sessions) {
    const RuleSeconds r = rule_for(settings, s.app_id);
    s.back_seconds = r.back;
    s.forward_seconds = r.forward;
  }
}

void sort_now_playing(std::vector<NowPlayingSession>& sessions, const PlayHistoryMap& history,
                      Instant now) {
  if (sessions.size() < 2) return;
  struct Keyed {
    bool playing;
    std::optional<std::chrono::nanoseconds> since;
    std::size_t index;
  };
  std::vector<Keyed> keys;
  keys.reserve(sessions.size());
  for (std::size_t i = 0; i < sessions.size(); ++i)
    keys.push_back({sessions[i].playing,
                    since_last_played(history, sessions[i].app_id, sessions[i].idle_for, now), i});
  // Orders playing cards first, then cards with a known time since they played before unknown
  // ones, then the smaller time first. Equal keys compare false, so stable_sort keeps their input
  // order.
  std::stable_sort(keys.begin(), keys.end(), [](const Keyed& a, const Keyed& b) {
    if (a.playing != b.playing) return a.playing;
    if (a.since.has_value() != b.since.has_value()) return a.since.has_value();
    return a.since && *a.since < *b.since;
  });
  // Put each card in its place by following the permutation's cycles, rather than moving
  // the whole list into a second one.
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i].index == i) continue;
    NowPlayingSession held = std::move(sessions[i]);
    std::size_t to = i;
    while (keys[to].index != i) {
      const std::size_t from = keys[to].index;
      sessions[to] = std::move(sessions[from]);
      keys[to].index = to;
      to = from;
    }
    sessions[to] = std::move(held);
    keys[to].index = to;
  }
}

namespace {

bool recent_enough(const NowPlayingSession& s, const PlayHistoryMap& history, Instant now) {
  // A known time since it last played decides alone: an old session the engine happens to
  // have met only now is still old.
  if (const auto since = since_last_played(history, s.app_id, s.idle_for, now))
    return *since <= RECENT_WINDOW;
  const auto it = history.find(s.app_id);
  // A session with no history entry at all is kept.
  if (it == history.end()) return true;
  // A first_seen later than `now` counts as an age of zero rather than underflowing.
  const auto age = now > it->second.first_seen ? now - it->second.first_seen : Instant::duration{};
  return age <= RECENT_WINDOW;
}

}  // namespace

void filter_idle(std::vector<NowPlayingSession>& sessions, const PlayHistoryMap& history,
                 Instant now) {
  std::size_t idle = 0;
  std::erase_if(sessions, [&](const NowPlayingSession& s) {
    if (s.playing) return false;
    // Only not-playing cards advance the count, so playing cards never use up the
    // ALWAYS_SHOWN_IDLE allowance.
    if (++idle <= ALWAYS_SHOWN_IDLE) return false;
    return !recent_enough(s, history, now);
  });
}

void mark_key_target(std::vector<NowPlayingSession>& sessions, const PlayHistoryMap& history,
                     const std::optional<std::string>& pinned) {
  std::optional<std::string> key;
  if (pinned && std::any_of(sessions.begin(), sessions.end(),
                            [&](const NowPlayingSession& s) { return s.app_id == *pinned; }))
    key = pinned;
  if (!key) {
    const NowPlayingSession* best = nullptr;
    std::optional<Instant> best_since;
    for (const auto& s : sessions) {
      if (!s.playing) continue;
      std::optional<Instant> since;
      if (auto it = history.find(s.app_id); it != history.end()) since = it->second.playing_since;
      // A card beats the current best when it is the first playing card, when its playing_since is
      // known and later than the best's (or the best's is unknown), or when both times are equal
      // (both unknown included) and only it is the system's current session. A card with an
      // unknown time never displaces one with a known time.
      const bool better = !best || (since && (!best_since || *since > *best_since)) ||
                          (since == best_since && s.is_current && !best->is_current);
      if (better) {
        best = &s;
        best_since = since;
      }
    }
    if (best) key = best->app_id;
  }
  // Only one id is chosen, but every listed card sharing that id gets the flag.
  for (auto& s : sessions) s.key_target = key && s.app_id == *key;
}

}  // namespace tunedock::engine
