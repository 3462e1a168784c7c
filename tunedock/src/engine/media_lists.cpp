// The engine's lists at its edge: one listing of the platform, then names, icons and
// artwork from the caches (reading only what they do not hold yet), and the mixer's
// now-playing list built from it.

#include "engine/media_lists.hpp"

#include <algorithm>
#include <map>
#include <string_view>
#include <unordered_set>

#include "app_media/artwork.hpp"
#include "engine/app_info.hpp"
#include "engine/cards.hpp"
#include "engine/engine_log.hpp"
#include "engine/now_playing_list.hpp"
#include "platform/memory.hpp"
#include "velmora/app_names.hpp"
#include "velmora/log.hpp"
#include "velmora/text.hpp"

namespace tunedock::engine {

namespace {

std::optional<std::string> read_artwork(Engine& e, const std::string& app_id) {
  auto t =
      await_platform(*e.clock, e.ports.sessions->thumbnail(app_id, app_media::kMaxArtworkBytes),
                     e.platform_limit, app_id);
  if (!t) {
    lg()->debug("no artwork for {}: {}", velmora::escape_control(app_id),
                velmora::escape_control(t.error()));
    return std::nullopt;
  }
  if (!*t) return std::nullopt;
  return thumbnail_data_url(**t, app_media::kMaxArtworkBytes);
}

// A track's artwork is read while its key is fresh, then its art id (or its lack of one)
// stays until the key goes. `key` is the listing's buffer for the thumbnail key.
std::optional<std::string> art_id_for(Engine& e, const SystemSession& s, const std::string& artist,
                                      Instant now, std::string& key) {
  if (!s.properties) return std::nullopt;
  app_media::thumbnail_key(key, s.app_id, s.title, artist);
  std::optional<std::string> id;
  if (const auto* stored = e.art.look_up(key, now))
    id = stored->art_id;
  else
    id = e.art.store(key, read_artwork(e, s.app_id), now);
  if (id) e.art.handed_out(*id);
  return id;
}

using BrowserMap = std::map<std::string, AppInfo>;

// Takes the answer of a name look-up that outlived its wait, once it has come.
void take_late_names(Engine& e, std::chrono::milliseconds wait) {
  if (!e.names_under_way) return;
  auto found = e.names_under_way->wait_for(wait);
  if (!found) return;
  for (auto& [id, info] : *found) e.app_info.insert_or_assign(id, std::move(info));
  e.names_under_way.reset();
}

// Looks up the names the cache does not hold, off the engine thread, waiting a bounded
// time. While an earlier look-up has not returned no other starts and nothing waits:
// the listing goes on with the short names of the ids.
void learn_names(Engine& e, const std::vector<std::string>& wanted) {
  take_late_names(e, std::chrono::milliseconds(0));
  std::vector<std::string> ids;
  std::unordered_set<std::string_view> seen;
  for (const auto& id : wanted)
    if (!e.app_info.contains(id) && seen.insert(id).second) ids.push_back(id);
  if (ids.empty() || e.names_under_way) return;
  e.names_under_way = e.audio_worker->start<FoundNames>(
      [ids = std::move(ids), ports = e.ports.audio] { return look_up_names(ids, ports); });
  take_late_names(e, e.name_wait_limit);
  if (e.names_under_way)
    lg()->warn("application names not found within {} ms; short names until they come",
               e.name_wait_limit.count());
}

}  // namespace

std::vector<NowPlayingSession> list_sessions(Engine& e, Instant now) {
  const MediaSnapshot snap = take_snapshot(e);
  e.art.begin_listing();
  BrowserMap browsers;

  std::vector<std::string> parts;  // the browser part of each tab
  parts.reserve(snap.tabs.size());
  std::vector<std::string> distinct;  // the parts, each once, lower-cased once below
  {
    std::unordered_set<std::string_view> seen;
    for (const auto& t : snap.tabs) {
      const auto parsed = parse_tab_target_id(t.id);
      parts.push_back(parsed ? parsed->first : std::string("browser"));
    }
    for (const auto& p : parts)
      if (seen.insert(p).second) distinct.push_back(p);
  }
  const velmora::NameIndex part_index(distinct);
  // The browsers each system session stands for, matched once for both uses below.
  std::vector<std::vector<std::size_t>> lends_to(snap.sessions.size());

  // The ids that need a name: every system session's, and the browser of every listed
  // tab that no system session of its browser names.
  {
    std::vector<std::string> wanted;
    std::vector<bool> lent(distinct.size(), false);
    for (std::size_t k = 0; k < snap.sessions.size(); ++k) {
      const auto& s = snap.sessions[k];
      wanted.push_back(s.app_id);
      if (!snap.tabs.empty() && !parse_tab_target_id(s.app_id))
        lends_to[k] = part_index.matches(s.app_id);
      for (std::size_t i : lends_to[k]) lent[i] = true;
    }
    std::unordered_set<std::string_view> unlent;
    for (std::size_t i = 0; i < distinct.size(); ++i)
      if (!lent[i]) unlent.insert(distinct[i]);
    for (std::size_t i = 0; i < snap.tabs.size(); ++i)
      if (tab_listed(snap.tabs[i].tab) && unlent.contains(parts[i])) wanted.push_back(parts[i]);
    learn_names(e, wanted);
  }

  // One list, built in place: a listing of hundreds of cards is large enough that every
  // extra copy of it costs more than the rest of the work.
  std::vector<NowPlayingSession> out;
  out.reserve(snap.sessions.size() + snap.tabs.size());
  std::string art_key;
  for (std::size_t k = 0; k < snap.sessions.size(); ++k) {
    const auto& s = snap.sessions[k];
    NowPlayingSession n = system_now_playing(s);
    if (auto info = e.app_info.find(s.app_id); info != e.app_info.end()) {
      n.app_name = info->second.name;
      n.app_icon = info->second.icon;
    } else {
      n.app_name = velmora::friendly_app_name(s.app_id);
    }
    n.art_id = art_id_for(e, s, n.artist, now, art_key);
    for (std::size_t i : lends_to[k])
      browsers.insert_or_assign(distinct[i], AppInfo{n.app_name, n.app_icon});
    if (lends_to[k].empty()) out.push_back(std::move(n));
  }

  for (std::size_t i = 0; i < snap.tabs.size(); ++i) {
    const auto& t = snap.tabs[i];
    if (!tab_listed(t.tab)) continue;
    NowPlayingSession n = tab_now_playing(t, snap.now_unix_ms);
    auto known = browsers.find(parts[i]);
    if (known == browsers.end()) {
      auto info = e.app_info.find(parts[i]);
      known = browsers
                  .emplace(parts[i], info != e.app_info.end()
                                         ? info->second
                                         : AppInfo{browser_fallback_name(parts[i]), nullptr})
                  .first;
    }
    n.app_name = known->second.name;
    n.app_icon = known->second.icon;
    out.push_back(std::move(n));
  }
  return out;
}

std::optional<std::string> art_for(const Engine& e, const std::string& art_id) {
  if (art_id.starts_with("url:")) return art_id.substr(4);
  return e.art.image(art_id);
}

std::vector<NowPlayingSession> now_playing(Engine& e, Instant now) {
  auto list = list_sessions(e, now);
  // The previous listing's cards and their answer have been freed by now (the mixer asks
  // once a second): after a large one, what they took goes back to the system.
  if (e.last_listing_size >= kReturnMemoryAfterCards && list.size() < e.last_listing_size / 2)
    platform::return_free_memory();
  e.last_listing_size = list.size();
  const auto seen = seen_of(list);
  e.play_history = rebuild_history(e.play_history, seen, now);
  apply_pin_expiry(e.pin, seen, now);
  update_dismissals(e.dismissed, list);
  drop_dismissed(list, e.dismissed);
  apply_jump_lengths(list, *e.settings->snapshot());
  sort_now_playing(list, e.play_history, now);
  filter_idle(list, e.play_history, now);
  mark_key_target(list, e.play_history, e.pin.pinned);
  return list;
}

}  // namespace tunedock::engine
