// A `media.tabs` report as a browser sends it, for the benchmarks that read one.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace bench {

// `title_variant` shifts the numbers in the titles, so two reports of the same tabs differ
// only there.
inline std::string tab_report(int tabs, int title_variant = 0) {
  nlohmann::json list = nlohmann::json::array();
  for (int k = 0; k < tabs; ++k) {
    list.push_back({{"tabId", 1000 + k},
                    {"url", "https://music.example/watch?v=" + std::to_string(k)},
                    {"title", "A fairly ordinary song title " + std::to_string(k + title_variant)},
                    {"artist", "Some Band"},
                    {"artworkUrl", "https://img.example/art/" + std::to_string(k) + ".jpg"},
                    {"playing", k == 0},
                    {"positionMs", 123456},
                    {"durationMs", 240000},
                    {"playbackRate", 1.0},
                    {"updatedAt", 1765700000000},
                    {"lastPlayedAt", 1765699990000},
                    {"canSeek", true},
                    {"canNext", true},
                    {"canPrev", k % 2 == 0}});
  }
  return nlohmann::json{
      {"v", 1}, {"type", "media.tabs"}, {"payload", {{"browser", "Chrome"}, {"tabs", list}}}}
      .dump();
}

}  // namespace bench
