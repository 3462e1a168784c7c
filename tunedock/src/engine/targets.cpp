/*
 * Builds the target list from a snapshot of system sessions and browser tabs, keeps a play history
 * per id, and picks the target a key press acts on. list_targets and recent_sessions both drop a
 * browser's own session while BrowserIndex finds tabs of that browser, and append the tabs after
 * the sessions. The history, pin, sort and choice functions then work on those listed targets,
 * with seen_of giving them the id and playing pairs.
 */
#include "engine/targets.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "velmora/app_names.hpp"
#include "velmora/saturating.hpp"

namespace tunedock::engine {

namespace {

// Converts a rate-times-milliseconds product without an undefined cast: NaN and non-positive
// values give 0, and values near or past the uint64 range saturate to its maximum.
std::uint64_t u64_from_double(double v) {
  if (std::isnan(v) || v <= 0) return 0;
  if (v >= 18.4e18) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(v);
}

// Finds, for each system session, the first tab whose browser part names it, without
// testing every pair: the browser parts are few and indexed by their lower-cased text.
class BrowserIndex {
 public:
  // parts_ holds each tab's browser part in snapshot order ("" when the id does not parse);
  // try_emplace keeps only the first index for each lower-cased part.
  explicit BrowserIndex(const std::vector<TabTarget>& tabs) {
    for (std::size_t i = 0; i < tabs.size(); ++i) {
      const auto parsed = parse_tab_target_id(tabs[i].id);
      std::string part = parsed ? parsed->first : std::string();
      parts_.push_back(part);
      std::string lower = velmora::unicode_lower(part);
      if (!lower.empty()) first_by_lower_.try_emplace(std::move(lower), i);
    }
  }
  // The first tab (snapshot order) whose browser part matches the id, if any.
  std::optional<std::size_t> first_matching(std::string_view app_id) const {
    // Tries the whole lower-cased id, then each piece between '!', '.', '\\' and '_';
    // "C:\\Apps\\Chrome.exe" yields "chrome" and matches a "chrome" tab. The smallest matching tab
    // index wins.
    if (first_by_lower_.empty()) return std::nullopt;
    const std::string id = velmora::unicode_lower(app_id);
    std::optional<std::size_t> best;
    auto consider = [&](std::string_view piece) {
      if (auto it = first_by_lower_.find(std::string(piece)); it != first_by_lower_.end())
        if (!best || it->second < *best) best = it->second;
    };
    consider(id);
    std::size_t start = 0;
    for (std::size_t i = 0; i <= id.size(); ++i) {
      if (i == id.size() || id[i] == '!' || id[i] == '.' || id[i] == '\\' || id[i] == '_') {
        consider(std::string_view(id).substr(start, i - start));
        start = i + 1;
      }
    }
    return best;
  }
  const std::string& part(std::size_t i) const { return parts_[i]; }

 private:
  std::vector<std::string> parts_;
  std::unordered_map<std::string, std::size_t> first_by_lower_;
};

// (playing, last played) ranking of a tab standing in for its browser's current session.
bool ranks_at_least(const MediaTab& a, const MediaTab& b) {
  // Playing beats paused, then having a last-played time beats none, then the later time wins;
  // ties return true, so in list_targets a later tab wins.
  if (a.playing != b.playing) return a.playing;
  if (a.last_played_at.has_value() != b.last_played_at.has_value())
    return a.last_played_at.has_value();
  return !a.last_played_at || *a.last_played_at >= *b.last_played_at;
}

MediaTarget system_to_target(const SystemSession& s) {
  // Positional initialisation: this order has to follow MediaTarget's field order, ending with
  // is_current and is_episode.
  return MediaTarget{s.app_id,      s.title,       s.playing,    s.can_seek, s.can_skip,
                     s.position_ms, s.duration_ms, s.is_current, s.episode};
}

bool sessions_give_way(const MediaSnapshot& snap, const BrowserIndex& index, const SystemSession& s,
                       std::optional<std::size_t>& tab) {
  // A session gives way only when tabs exist, its own id is no tab id and some tab's browser part
  // matches; that tab's index goes to `tab`.
  if (snap.tabs.empty() || parse_tab_target_id(s.app_id)) return false;
  tab = index.first_matching(s.app_id);
  return tab.has_value();
}

}  // namespace

std::optional<std::uint64_t> tab_position_now(const MediaTab& tab, std::uint64_t now_unix_ms) {
  if (!tab.duration_ms) return std::nullopt;
  std::uint64_t pos = tab.position_ms;
  if (tab.playing) {
    // NaN or negative rates do not advance the position; the subtraction saturates, and a clock
    // running backwards counts as no time elapsed.
    const double rate =
        (std::isnan(tab.playback_rate) || tab.playback_rate < 0) ? 0.0 : tab.playback_rate;
    const std::int64_t now = velmora::sat_cast<std::int64_t>(now_unix_ms);
    const std::int64_t elapsed = std::max<std::int64_t>(0, velmora::sat_sub(now, tab.updated_at));
    if (rate > 0 && elapsed > 0)
      pos = velmora::sat_add(pos, u64_from_double(rate * static_cast<double>(elapsed)));
  }
  // Example: position 10,000 ms, updated 2,000 ms ago at rate 1.5, gives 13,000, which is then
  // capped to a 12,000 ms duration.
  return std::min(pos, *tab.duration_ms);
}

MediaTarget tab_to_target(const TabTarget& t, std::uint64_t now_unix_ms) {
  const MediaTab& tab = t.tab;
  MediaTarget m;
  m.id = t.id;
  m.title = tab.title;
  m.playing = tab.playing;
  // Seeking needs a known duration, and either skip direction makes the target skippable;
  // is_current stays false here and list_targets sets it.
  m.can_seek = tab.can_seek && tab.duration_ms.has_value();
  m.can_skip = tab.can_next || tab.can_prev;
  m.position_ms = tab_position_now(tab, now_unix_ms);
  m.duration_ms = tab.duration_ms;
  // 1,200,000 ms is twenty minutes; a tab with a blank artist also counts as long-form.
  m.is_episode =
      (tab.duration_ms && *tab.duration_ms >= 1'200'000) || velmora::is_blank(tab.artist);
  return m;
}

std::vector<MediaTarget> list_targets(const MediaSnapshot& snap) {
  const BrowserIndex index(snap.tabs);
  // The best tab of each browser part, in case that browser's session was current.
  std::unordered_map<std::string, std::size_t> best_tab;
  // Every tab's part, "" included, gets an entry, so the at() lookup below always finds the part
  // of a matched tab.
  for (std::size_t i = 0; i < snap.tabs.size(); ++i) {
    auto [it, fresh] = best_tab.try_emplace(index.part(i), i);
    if (!fresh && ranks_at_least(snap.tabs[i].tab, snap.tabs[it->second].tab)) it->second = i;
  }
  std::vector<MediaTarget> out;
  out.reserve(snap.sessions.size() + snap.tabs.size());
  std::optional<std::size_t> chosen;
  for (const auto& s : snap.sessions) {
    std::optional<std::size_t> tab;
    if (!sessions_give_way(snap, index, s, tab)) {
      out.push_back(system_to_target(s));
      continue;
    }
    // Sessions that give way are left out of the output; if several current ones give way, the
    // last one decides the chosen tab.
    if (s.is_current) chosen = best_tab.at(index.part(*tab));
  }
  const std::string* chosen_id = chosen ? &snap.tabs[*chosen].id : nullptr;
  for (const auto& t : snap.tabs) {
    out.push_back(tab_to_target(t, snap.now_unix_ms));
    out.back().is_current = chosen_id && t.id == *chosen_id;
  }
  return out;
}

std::vector<RecentSession> recent_sessions(const MediaSnapshot& snap) {
  const BrowserIndex index(snap.tabs);
  std::vector<RecentSession> out;
  out.reserve(snap.sessions.size() + snap.tabs.size());
  for (const auto& s : snap.sessions) {
    std::optional<std::size_t> tab;
    if (!sessions_give_way(snap, index, s, tab))
      out.push_back(RecentSession{s.app_id, s.playing, s.is_current, std::nullopt});
  }
  const auto now = velmora::sat_cast<std::int64_t>(snap.now_unix_ms);
  for (const auto& t : snap.tabs) {
    // Tabs that never played are left out; a last-played time ahead of now gives an idle time of
    // zero.
    if (!t.tab.playing && !t.tab.last_played_at) continue;
    RecentSession r{t.id, t.tab.playing, false, std::nullopt};
    if (t.tab.last_played_at)
      r.idle_for = std::chrono::milliseconds(
          std::max<std::int64_t>(0, velmora::sat_sub(now, *t.tab.last_played_at)));
    out.push_back(std::move(r));
  }
  return out;
}

PlayHistoryMap rebuild_history(const PlayHistoryMap& old, const std::vector<Seen>& seen,
                               Instant now) {
  PlayHistoryMap fresh;
  fresh.reserve(seen.size());
  // Each entry is computed from `old`, not from earlier entries of `fresh`, so a duplicate id ends
  // with the data of its last occurrence.
  for (const auto& s : seen) {
    std::string key(s.id);
    PlayHistory h;
    if (auto it = old.find(key); it == old.end()) {
      h.first_seen = now;
      if (s.playing) h.last_playing = h.playing_since = now;
    } else {
      h = it->second;
      if (s.playing) {
        // The gap is truncated to whole seconds: a 4.9 s pause continues the stretch, while 5 s
        // starts a new one. A time at or before the last playing one is never a long pause.
        const bool long_pause =
            !h.last_playing ||
            (now > *h.last_playing && std::chrono::duration_cast<std::chrono::seconds>(
                                          now - *h.last_playing) >= kPlayingGap);
        // playing_since moves only when the target was not playing at the last rebuild and the
        // pause was long enough.
        if (!it->second.playing && long_pause) h.playing_since = now;
        h.last_playing = now;
      }
    }
    h.playing = s.playing;
    fresh.insert_or_assign(std::move(key), h);
  }
  return fresh;
}

void apply_pin_expiry(Pin& pin, const std::vector<Seen>& seen, Instant now) {
  if (!pin.pinned) return;
  const bool playing = std::any_of(seen.begin(), seen.end(),
                                   [&](const Seen& s) { return s.playing && s.id == *pin.pinned; });
  if (playing) {
    pin.idle_since.reset();
    return;
  }
  // The idle clock starts at the first refresh that does not see the pin playing, including when
  // the pin is not listed at all.
  if (!pin.idle_since) pin.idle_since = now;
  if (now > *pin.idle_since &&
      std::chrono::duration_cast<std::chrono::seconds>(now - *pin.idle_since) >= PIN_IDLE_LIMIT)
    pin.pinned.reset();
}

// The Seen entries view the targets' ids, so `targets` has to outlive the result.
std::vector<Seen> seen_of(const std::vector<MediaTarget>& targets) {
  std::vector<Seen> seen;
  seen.reserve(targets.size());
  for (const auto& t : targets) seen.push_back(Seen{t.id, t.playing});
  return seen;
}

void drop_dismissed(std::vector<MediaTarget>& targets,
                    const std::unordered_map<std::string, bool>& dismissed) {
  // Only whether an id is a key counts, not its bool value; playing targets stay even when
  // dismissed.
  if (dismissed.empty()) return;
  std::erase_if(targets,
                [&](const MediaTarget& t) { return !t.playing && dismissed.contains(t.id); });
}

namespace {

std::optional<Instant> playing_since(const PlayHistoryMap& history, const std::string& id) {
  auto it = history.find(id);
  return it == history.end() ? std::nullopt : it->second.playing_since;
}

// Later known instants first, unknown last.
int compare_since(const std::optional<Instant>& a, const std::optional<Instant>& b) {
  if (a == b) return 0;
  if (!a) return 1;
  if (!b) return -1;
  return *a > *b ? -1 : 1;
}

}  // namespace

void sort_targets(std::vector<MediaTarget>& targets, const PlayHistoryMap& history,
                  const std::optional<std::string>& pinned) {
  struct Keyed {
    bool pinned;
    std::optional<Instant> since;
    std::size_t index;
  };
  std::vector<Keyed> keys;
  keys.reserve(targets.size());
  for (std::size_t i = 0; i < targets.size(); ++i)
    keys.push_back({pinned && targets[i].id == *pinned, playing_since(history, targets[i].id), i});
  // The keys are built once and sorted by index; stable_sort keeps the input order for targets
  // equal on all three keys, and elements are moved only after sorting.
  std::stable_sort(keys.begin(), keys.end(), [&](const Keyed& a, const Keyed& b) {
    if (a.pinned != b.pinned) return a.pinned;
    if (int c = compare_since(a.since, b.since); c != 0) return c < 0;
    return targets[a.index].is_current && !targets[b.index].is_current;
  });
  std::vector<MediaTarget> sorted;
  sorted.reserve(targets.size());
  for (const auto& k : keys) sorted.push_back(std::move(targets[k.index]));
  targets = std::move(sorted);
}

std::optional<std::size_t> current_target(const std::vector<MediaTarget>& targets,
                                          const PlayHistoryMap& history,
                                          const std::optional<std::string>& pinned) {
  if (pinned)
    for (std::size_t i = 0; i < targets.size(); ++i)
      if (targets[i].id == *pinned) return i;
  std::optional<std::size_t> best;
  std::optional<Instant> best_since;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    if (!targets[i].playing) continue;
    const auto since = playing_since(history, targets[i].id);
    if (!best) {
      best = i;
      best_since = since;
      continue;
    }
    const int c = compare_since(since, best_since);
    // The strict comparison keeps the earliest index among equals, unless a later target is the
    // system's current and the best so far is not.
    if (c < 0 || (c == 0 && targets[i].is_current && !targets[*best].is_current)) {
      best = i;
      best_since = since;
    }
  }
  return best;
}

std::optional<std::chrono::nanoseconds> since_last_played(
    const PlayHistoryMap& history, const std::string& app_id,
    const std::optional<std::chrono::milliseconds>& idle_for, Instant now) {
  // A tab's idle time comes from the page's own clock and may be anything up to the
  // largest count of milliseconds, which nanoseconds cannot hold.
  const auto idle_ns = [&] {
    // Example: 3,000 ms becomes 3,000,000,000 ns; the multiplication saturates at the int64 limit
    // instead of overflowing.
    return std::chrono::nanoseconds(velmora::sat_mul<std::int64_t>(idle_for->count(), 1'000'000));
  };
  auto it = history.find(app_id);
  if (it == history.end() || !it->second.last_playing) {
    if (!idle_for) return std::nullopt;
    return idle_ns();
  }
  const auto last = *it->second.last_playing;
  // A last-playing instant in the future reads as zero; when both sources exist, the shorter time
  // since playing is used.
  const std::chrono::nanoseconds d = now > last ? now - last : std::chrono::nanoseconds(0);
  if (!idle_for) return d;
  return std::min(d, idle_ns());
}

std::optional<std::size_t> most_recent_target(const std::vector<MediaTarget>& targets,
                                              const std::vector<RecentSession>& sessions,
                                              const PlayHistoryMap& history, Instant now) {
  std::unordered_map<std::string_view, const RecentSession*> first_session;
  first_session.reserve(sessions.size());
  // Only the first session per id is kept; the map keys view the sessions' ids.
  for (const auto& s : sessions) first_session.try_emplace(s.app_id, &s);
  std::optional<std::size_t> best;
  std::chrono::nanoseconds best_time{};
  for (std::size_t i = 0; i < targets.size(); ++i) {
    auto it = first_session.find(targets[i].id);
    if (it == first_session.end()) continue;
    const auto t = since_last_played(history, targets[i].id, it->second->idle_for, now);
    if (!t) continue;
    if (!best || *t < best_time) {
      best = i;
      best_time = *t;
    }
  }
  if (best) return best;
  for (std::size_t i = 0; i < targets.size(); ++i)
    if (targets[i].is_current) return i;
  if (targets.empty()) return std::nullopt;
  return 0;
}

}  // namespace tunedock::engine
