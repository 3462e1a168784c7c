#include "browser_tabs/media_tab.hpp"

#include <limits>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace tunedock::browser_tabs {

namespace {

using velmora::json::Kind;
using velmora::json::Node;
using velmora::json::View;

// Each reader leaves `out` alone and answers false for a value of the wrong JSON type.
bool read_text(Node& n, std::string& out) {
  if (n.kind != Kind::String) return false;
  out = std::move(n.str);
  return true;
}

bool read_opt_text(Node& n, std::optional<std::string>& out) {
  if (n.kind == Kind::Null) {
    out.reset();
    return true;
  }
  if (n.kind != Kind::String) return false;
  out = std::move(n.str);
  return true;
}

bool read_bool(const Node& n, bool& out) {
  if (n.kind != Kind::Bool) return false;
  out = n.boolean;
  return true;
}

bool read_i64(const Node& n, std::int64_t& out) {
  if (n.kind != Kind::Integer) return false;
  if (n.negative) {
    out = n.i;
    return true;
  }
  if (n.u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
  out = static_cast<std::int64_t>(n.u);
  return true;
}

bool read_u64(const Node& n, std::uint64_t& out) {
  if (n.kind != Kind::Integer || n.negative) return false;
  out = n.u;
  return true;
}

template <class T, class Reader>
bool read_optional(const Node& n, std::optional<T>& out, Reader read) {
  if (n.kind == Kind::Null) {
    out.reset();
    return true;
  }
  T v{};
  if (!read(n, v)) return false;
  out = v;
  return true;
}

bool read_rate(const Node& n, double& out) {
  switch (n.kind) {
    case Kind::Float:
      out = n.f;
      return true;
    case Kind::Integer:
      out = n.negative ? static_cast<double>(n.i) : static_cast<double>(n.u);
      return true;
    default:
      return false;
  }
}

// One field: how it is read and whether an object may leave it out (then the record's
// default stands).
struct Field {
  std::string_view key;
  bool required;
  bool (*read)(Node&, MediaTab&);
};

const Field kFields[] = {
    {"tabId", true, [](Node& n, MediaTab& t) { return read_i64(n, t.tab_id); }},
    {"url", true, [](Node& n, MediaTab& t) { return read_text(n, t.url); }},
    {"title", true, [](Node& n, MediaTab& t) { return read_text(n, t.title); }},
    {"artist", false, [](Node& n, MediaTab& t) { return read_text(n, t.artist); }},
    {"artworkUrl", false,
     [](Node& n, MediaTab& t) {
       if (!read_opt_text(n, t.artwork_url)) return false;
       if (t.artwork_url && t.artwork_url->size() > kMaxArtworkUrlBytes) t.artwork_url.reset();
       return true;
     }},
    {"playing", true, [](Node& n, MediaTab& t) { return read_bool(n, t.playing); }},
    {"positionMs", true, [](Node& n, MediaTab& t) { return read_u64(n, t.position_ms); }},
    {"durationMs", false,
     [](Node& n, MediaTab& t) { return read_optional(n, t.duration_ms, read_u64); }},
    {"playbackRate", false, [](Node& n, MediaTab& t) { return read_rate(n, t.playback_rate); }},
    {"updatedAt", true, [](Node& n, MediaTab& t) { return read_i64(n, t.updated_at); }},
    {"lastPlayedAt", false,
     [](Node& n, MediaTab& t) { return read_optional(n, t.last_played_at, read_i64); }},
    {"canSeek", true, [](Node& n, MediaTab& t) { return read_bool(n, t.can_seek); }},
    {"canNext", true, [](Node& n, MediaTab& t) { return read_bool(n, t.can_next); }},
    {"canPrev", true, [](Node& n, MediaTab& t) { return read_bool(n, t.can_prev); }},
};
constexpr std::size_t kFieldCount = std::size(kFields);

// The previous report's play times by tab id (of repeated ids the first), built only
// when a tab needs one.
class PreviousTimes {
 public:
  explicit PreviousTimes(const std::vector<MediaTab>& previous) : previous_(previous) {}
  std::optional<std::int64_t> of(std::int64_t tab_id) {
    if (!built_) {
      by_id_.reserve(previous_.size());
      for (const auto& p : previous_) by_id_.try_emplace(p.tab_id, p.last_played_at);
      built_ = true;
    }
    auto it = by_id_.find(tab_id);
    return it == by_id_.end() ? std::nullopt : it->second;
  }

 private:
  const std::vector<MediaTab>& previous_;
  bool built_ = false;
  std::unordered_map<std::int64_t, std::optional<std::int64_t>> by_id_;
};

void correct(MediaTab& tab, PreviousTimes& previous) {
  // A tab that claims to play at position 0 without a known length has not really
  // started (a page's preloaded element); it keeps the play time it had before.
  if (!(tab.playing && !tab.duration_ms && tab.position_ms == 0)) return;
  tab.playing = false;
  tab.last_played_at = previous.of(tab.tab_id);
}

// The field a key names, or kFieldCount. Reports usually list the fields in this table's
// order, so the field after the previous one is tried first.
std::size_t field_index(std::string_view key, std::size_t likely) {
  if (likely < kFieldCount && key == kFields[likely].key) return likely;
  for (std::size_t k = 0; k < kFieldCount; ++k)
    if (key == kFields[k].key) return k;
  return kFieldCount;
}

// Leaves the last entry of each tab id, in its place.
void keep_last_of_each_id(std::vector<MediaTab>& tabs) {
  if (tabs.size() < 2) return;
  std::unordered_set<std::int64_t> seen;
  seen.reserve(tabs.size());
  std::vector<bool> keep(tabs.size(), false);
  bool repeated = false;
  for (std::size_t i = tabs.size(); i-- > 0;) {
    keep[i] = seen.insert(tabs[i].tab_id).second;
    repeated = repeated || !keep[i];
  }
  if (!repeated) return;
  std::size_t to = 0;
  for (std::size_t i = 0; i < tabs.size(); ++i)
    if (keep[i]) {
      if (to != i) tabs[to] = std::move(tabs[i]);
      ++to;
    }
  tabs.erase(tabs.begin() + static_cast<std::ptrdiff_t>(to), tabs.end());
}

}  // namespace

std::optional<MediaTab> read_media_tab(const View& entry) {
  MediaTab tab;
  const Kind kind = entry.kind();
  if (kind == Kind::Object) {
    // One pass over the members; of a repeated key the first counts.
    std::uint32_t seen = 0;
    bool ok = true;
    std::size_t likely = 0;
    Node n;
    entry.for_each_member([&](std::string_view key, const View& v) {
      const std::size_t k = field_index(key, likely);
      likely = k + 1;
      if (!ok || k == kFieldCount || (seen & (1u << k))) return;
      seen |= 1u << k;
      v.scalar_into(n);
      ok = kFields[k].read(n, tab);
    });
    if (!ok) return std::nullopt;
    for (std::size_t k = 0; k < kFieldCount; ++k)
      if (kFields[k].required && !(seen & (1u << k))) return std::nullopt;
    return tab;
  }
  if (kind == Kind::Array) {
    std::size_t k = 0;
    bool ok = true;
    Node n;
    entry.for_each_item([&](const View& v) {
      if (ok && k < kFieldCount) {
        v.scalar_into(n);
        ok = kFields[k].read(n, tab);
      }
      ++k;
    });
    if (!ok || k != kFieldCount) return std::nullopt;
    return tab;
  }
  return std::nullopt;
}

std::vector<MediaTab> collect_media_tabs(const View& tabs, const std::vector<MediaTab>& previous,
                                         std::size_t max_tabs) {
  std::vector<MediaTab> out;
  if (tabs.kind() != Kind::Array) return out;
  PreviousTimes times(previous);
  tabs.for_each_item([&](const View& e) {
    if (out.size() >= max_tabs) return;
    auto tab = read_media_tab(e);
    if (!tab) return;
    correct(*tab, times);
    out.push_back(std::move(*tab));
  });
  keep_last_of_each_id(out);
  return out;
}

void clamp_play_times(std::vector<MediaTab>& tabs, std::int64_t now_unix_ms) {
  for (auto& t : tabs)
    if (t.last_played_at && *t.last_played_at > now_unix_ms) t.last_played_at = now_unix_ms;
}

}  // namespace tunedock::browser_tabs
