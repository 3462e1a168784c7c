/*
 * Builds the mixer's card records from system sessions and browser tabs, and provides the helpers
 * for artist text, play/pause ability, browser names and thumbnail data URLs. The functions are
 * independent and keep no state. Each one reads a platform or tab record and fills a
 * `NowPlayingSession` or a string.
 */
#include "engine/cards.hpp"

#include <algorithm>

#include "app_media/artwork.hpp"
#include "engine/targets.hpp"
#include "velmora/app_names.hpp"
#include "velmora/case_mapping.hpp"
#include "velmora/saturating.hpp"
#include "velmora/text.hpp"

namespace tunedock::engine {

std::string session_artist(const std::optional<platform::MediaProperties>& p) {
  if (!p) return {};
  // These are tried in this order, and the first that is not blank is returned as it stands. For
  // example, an empty artist with album artist "X" gives "X".
  for (const std::string* s : {&p->artist, &p->album_artist, &p->album_title})
    if (!velmora::is_blank(*s)) return *s;
  return {};
}

bool can_play_pause(const platform::SessionControls& c, bool playing) {
  // A toggle makes play/pause possible in either state. Without one, a playing session that offers
  // play but not pause gives false.
  if (c.play_pause_toggle) return true;
  return playing ? c.pause : c.play;
}

NowPlayingSession system_now_playing(const SystemSession& s) {
  NowPlayingSession n;
  n.app_id = s.app_id;
  n.title = s.title;
  n.artist = session_artist(s.properties);
  n.playing = s.playing;
  n.can_play_pause = can_play_pause(s.controls, s.playing);
  n.can_next = s.controls.next;
  n.can_prev = s.controls.previous;
  n.can_seek = s.can_seek;
  n.position_ms = s.position_ms;
  n.duration_ms = s.duration_ms;
  n.rate = s.rate;
  n.can_set_rate = s.controls.playback_rate;
  n.is_current = s.is_current;
  return n;
}

bool tab_listed(const MediaTab& tab) {
  return tab.playing || tab.last_played_at.has_value();
}

NowPlayingSession tab_now_playing(const TabTarget& t, std::uint64_t now_unix_ms) {
  const MediaTab& tab = t.tab;
  NowPlayingSession n;
  n.app_id = t.id;
  n.title = tab.title;
  // A tab with a blank artist shows the site name taken from its URL instead.
  n.artist = velmora::is_blank(tab.artist) ? app_media::site_name(tab.url) : tab.artist;
  if (tab.artwork_url) n.art_id = "url:" + *tab.artwork_url;
  n.playing = tab.playing;
  n.can_play_pause = true;
  n.can_next = tab.can_next;
  n.can_prev = tab.can_prev;
  // Seeking is offered only when the tab reports a duration, even if it says it can seek.
  n.can_seek = tab.can_seek && tab.duration_ms.has_value();
  n.position_ms = tab_position_now(tab, now_unix_ms);
  n.duration_ms = tab.duration_ms;
  // A zero or negative rate leaves the card's default rate in place.
  if (tab.playback_rate > 0) n.rate = tab.playback_rate;
  n.can_set_rate = true;
  if (tab.last_played_at) {
    // The saturating cast and subtraction keep huge values from wrapping. The max with 0 clamps a
    // last-played time in the future. For example, now 10000 and last 7000 give 3000 ms idle,
    // while last 12000 gives 0.
    const auto now = velmora::sat_cast<std::int64_t>(now_unix_ms);
    n.idle_for = std::chrono::milliseconds(
        std::max<std::int64_t>(0, velmora::sat_sub(now, *tab.last_played_at)));
  }
  return n;
}

std::string browser_fallback_name(std::string_view part) {
  if (part.empty()) return "Browser";
  // Only the first UTF-8 character is upper-cased, so "firefox" gives "Firefox". If that character
  // is not valid UTF-8, the text is returned unchanged.
  const auto first = velmora::next_utf8(part, 0);
  if (!first.valid) return std::string(part);
  return velmora::upper_case_full(part.substr(0, first.length)) +
         std::string(part.substr(first.length));
}

std::optional<std::string> thumbnail_data_url(const platform::Thumbnail& t,
                                              std::uint64_t max_bytes) {
  // Rejects a thumbnail that is empty, over the limit, or whose byte count disagrees with its
  // stated size. For example, size 1200000 with a limit of 1000000 gives nullopt.
  if (t.size < 1 || t.size > max_bytes || t.bytes.size() != t.size) return std::nullopt;
  const std::optional<std::string_view> type =
      t.content_type ? std::optional<std::string_view>(*t.content_type) : std::nullopt;
  // The image type is judged from the bytes together with the optional content type.
  return app_media::data_url(app_media::image_type_of(t.bytes, type), t.bytes);
}

}  // namespace tunedock::engine
