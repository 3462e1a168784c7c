// Asks the Windows media-session facility what it reads of the sessions a stand-in serves,
// for the Wine tier: the parts of it that tunedock.exe's keys do not reach (the readings
// in full and the thumbnails). One JSON object a line on standard output:
//
//   media_probe.exe list
//     {"current": …, "sessions": [{"appId", "status", "rate", "end", "position",
//      "controls": {…}, "properties": {"title", "artist", "albumArtist", "albumTitle"}} or
//      {"error": text}, …]}
//   media_probe.exe thumbnail APP_ID MAX_BYTES
//     {"thumbnail": null} | {"size", "bytes" (hexadecimal), "contentType"} | {"error": text}
//
// It waits for each answer as long as the engine would.

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/media_sessions.hpp"

namespace {

using json = nlohmann::ordered_json;
namespace p = tunedock::platform;

constexpr std::chrono::milliseconds kWait{2000};

template <class T>
json error_or(const std::optional<typename p::Pending<T>::Result>& r) {
  if (!r) return json{{"error", "no answer"}};
  if (r->index() == 1) return json{{"error", std::get<1>(*r).text()}};
  return nullptr;
}

std::string hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

json list(p::MediaSessions& m) {
  const auto r = m.list().wait_for(kWait);
  if (auto e = error_or<p::SessionList>(r); !e.is_null()) return e;
  const auto& l = std::get<0>(*r);
  json out{{"current", l.current_app_id ? json(*l.current_app_id) : json(nullptr)},
           {"sessions", json::array()}};
  for (const auto& item : l.sessions) {
    if (item.index() == 1) {
      out["sessions"].push_back({{"error", std::get<1>(item).text()}});
      continue;
    }
    const auto& s = std::get<0>(item);
    const auto& c = s.controls;
    json j{{"appId", s.app_id},
           {"status", static_cast<int>(s.status)},
           {"rate", s.rate ? json(*s.rate) : json(nullptr)},
           {"end", s.end_time},
           {"position", s.position ? json(*s.position) : json(nullptr)},
           {"controls",
            {{"play", c.play},
             {"pause", c.pause},
             {"playPause", c.play_pause_toggle},
             {"next", c.next},
             {"previous", c.previous},
             {"position", c.playback_position},
             {"rate", c.playback_rate}}},
           {"properties", nullptr}};
    if (s.properties)
      j["properties"] = {{"title", s.properties->title},
                         {"artist", s.properties->artist},
                         {"albumArtist", s.properties->album_artist},
                         {"albumTitle", s.properties->album_title}};
    out["sessions"].push_back(j);
  }
  return out;
}

json thumbnail(p::MediaSessions& m, const std::string& app, std::uint64_t max_bytes) {
  const auto r = m.thumbnail(app, max_bytes).wait_for(kWait);
  if (auto e = error_or<std::optional<p::Thumbnail>>(r); !e.is_null()) return e;
  const auto& t = std::get<0>(*r);
  if (!t) return json{{"thumbnail", nullptr}};
  return json{{"size", t->size},
              {"bytes", hex(t->bytes)},
              {"contentType", t->content_type ? json(*t->content_type) : json(nullptr)}};
}

}  // namespace

int main(int argc, char** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  const std::string what = argc > 1 ? argv[1] : "";
  if (!(what == "list" && argc == 2) && !(what == "thumbnail" && argc == 4)) {
    std::fputs("usage: media_probe.exe list | thumbnail APP_ID MAX_BYTES\n", stderr);
    return 2;
  }
  json out;
  {
    const auto opened = p::open_media_sessions().wait_for(kWait);
    if (!opened || opened->index() == 1 || !std::get<0>(*opened)) {
      std::fputs("no media session manager\n", stderr);
      return 1;
    }
    auto& sessions = *std::get<0>(*opened);
    out = what == "list" ? list(sessions) : thumbnail(sessions, argv[2], std::stoull(argv[3]));
  }
  std::fputs((out.dump() + "\n").c_str(), stdout);
  return 0;
}
