#include "browser_tabs/media_tab.hpp"

#include <limits>

namespace tunedock::browser_tabs {

namespace {

using velmora::json::Kind;
using velmora::json::Node;

// Each reader leaves `out` alone and answers false for a value of the wrong JSON type.
bool read_text(const Node& n, std::string& out) {
  if (n.kind != Kind::String) return false;
  out = n.str;
  return true;
}

bool read_opt_text(const Node& n, std::optional<std::string>& out) {
  if (n.kind == Kind::Null) {
    out.reset();
    return true;
  }
  if (n.kind != Kind::String) return false;
  out = n.str;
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
  const char* key;
  bool required;
  bool (*read)(const Node&, MediaTab&);
};

const Field kFields[] = {
    {"tabId", true, [](const Node& n, MediaTab& t) { return read_i64(n, t.tab_id); }},
    {"url", true, [](const Node& n, MediaTab& t) { return read_text(n, t.url); }},
    {"title", true, [](const Node& n, MediaTab& t) { return read_text(n, t.title); }},
    {"artist", false, [](const Node& n, MediaTab& t) { return read_text(n, t.artist); }},
    {"artworkUrl", false,
     [](const Node& n, MediaTab& t) { return read_opt_text(n, t.artwork_url); }},
    {"playing", true, [](const Node& n, MediaTab& t) { return read_bool(n, t.playing); }},
    {"positionMs", true, [](const Node& n, MediaTab& t) { return read_u64(n, t.position_ms); }},
    {"durationMs", false,
     [](const Node& n, MediaTab& t) { return read_optional(n, t.duration_ms, read_u64); }},
    {"playbackRate", false,
     [](const Node& n, MediaTab& t) { return read_rate(n, t.playback_rate); }},
    {"updatedAt", true, [](const Node& n, MediaTab& t) { return read_i64(n, t.updated_at); }},
    {"lastPlayedAt", false,
     [](const Node& n, MediaTab& t) { return read_optional(n, t.last_played_at, read_i64); }},
    {"canSeek", true, [](const Node& n, MediaTab& t) { return read_bool(n, t.can_seek); }},
    {"canNext", true, [](const Node& n, MediaTab& t) { return read_bool(n, t.can_next); }},
    {"canPrev", true, [](const Node& n, MediaTab& t) { return read_bool(n, t.can_prev); }},
};
constexpr std::size_t kFieldCount = std::size(kFields);

void correct(MediaTab& tab, const std::vector<MediaTab>& previous) {
  // A tab that claims to play at position 0 without a known length has not really
  // started (a page's preloaded element); it keeps the play time it had before.
  if (!(tab.playing && !tab.duration_ms && tab.position_ms == 0)) return;
  tab.playing = false;
  tab.last_played_at.reset();
  for (const auto& p : previous) {
    if (p.tab_id == tab.tab_id) {
      tab.last_played_at = p.last_played_at;
      break;
    }
  }
}

}  // namespace

std::optional<MediaTab> read_media_tab(const Node& entry) {
  MediaTab tab;
  if (entry.kind == Kind::Object) {
    for (const auto& f : kFields) {
      const Node* v = entry.find(f.key);
      if (!v) {
        if (f.required) return std::nullopt;
        continue;
      }
      if (!f.read(*v, tab)) return std::nullopt;
    }
    return tab;
  }
  if (entry.kind == Kind::Array) {
    if (entry.items.size() != kFieldCount) return std::nullopt;
    for (std::size_t k = 0; k < kFieldCount; ++k) {
      if (!kFields[k].read(entry.items[k], tab)) return std::nullopt;
    }
    return tab;
  }
  return std::nullopt;
}

std::vector<MediaTab> collect_media_tabs(const std::vector<Node>& entries,
                                         const std::vector<MediaTab>& previous) {
  std::vector<MediaTab> out;
  out.reserve(entries.size());
  for (const auto& e : entries) {
    auto tab = read_media_tab(e);
    if (!tab) continue;
    correct(*tab, previous);
    out.push_back(std::move(*tab));
  }
  return out;
}

}  // namespace tunedock::browser_tabs
