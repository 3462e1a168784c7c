/*
 * Supplies the built-in demo values for the simulated desktop, one function per section, each
 * building a fresh JSON value on every call. The sections share their identifiers: the media
 * sessions' app ids, the audio sessions' image paths, and the windows' process ids all point to
 * the same three programs, so lookups from one section into another succeed.
 */
#include "platform/sim/demo_desktop.hpp"

namespace tunedock::platform::sim::demo {

namespace {

// The music player's session id is a plain image name; the podcast app's id is a packaged-app id
// that the desktop section also uses for its window and its app entry.
constexpr const char* kMusicId = "Cadence.exe";
constexpr const char* kMusicExe = "C:\\Users\\Demo\\AppData\\Roaming\\Cadence\\Cadence.exe";
constexpr const char* kPodcastsId = "Harbor.Podcasts_8x2kq1m0r5t7e!App";
constexpr const char* kPodcastsExe =
    "C:\\Program Files\\WindowsApps\\Harbor.Podcasts_1.4.0.0_x64__8x2kq1m0r5t7e\\Podcasts.exe";
constexpr const char* kEditorExe = "C:\\Windows\\System32\\notepad.exe";

// An 8 by 8 orange cover.
constexpr const char* kCover =
    "iVBORw0KGgoAAAANSUhEUgAAAAgAAAAICAIAAABLbSncAAAAM0lEQVR4nG3CoREAIQADwSssFb1EIpEvkUiquzJoIDuLX2"
    "ocq"
    "XGmxpUa/9S4U+NJjTf1A8GgaoGNOZpPAAAAAElFTkSuQmCC";

}  // namespace

// The music session is the current one and is the only one with a thumbnail and a full set of
// properties. The podcast session has no artist fields, no thumbnail, and no next or previous
// control, but it does allow a rate change. Its 2712000 ms length is 45 min 12 s, and its 754000
// ms position is 12 min 34 s in.
Json sessions() {
  return Json{
      {"current", kMusicId},
      {"list", Json::array({Json{{"appId", kMusicId},
                                 {"status", "playing"},
                                 {"endMs", 241000},
                                 {"positionMs", 37000},
                                 {"rate", 1.0},
                                 {"controls", Json::array({"play", "pause", "playPauseToggle",
                                                           "next", "previous", "position"})},
                                 {"properties", Json{{"title", "Northern Lights"},
                                                     {"artist", "The Quiet Hours"},
                                                     {"albumArtist", "The Quiet Hours"},
                                                     {"albumTitle", "Long Evenings"}}},
                                 {"thumbnail", Json{{"type", "image/png"}, {"base64", kCover}}}},
                            Json{{"appId", kPodcastsId},
                                 {"status", "paused"},
                                 {"endMs", 2712000},
                                 {"positionMs", 754000},
                                 {"rate", 1.0},
                                 {"controls", Json::array({"play", "pause", "playPauseToggle",
                                                           "position", "rate"})},
                                 {"properties", Json{{"title", "Episode 42: Tides and Timekeeping"},
                                                     {"albumTitle", "Harbor Talks"}}}}})}};
}

// Besides the entry named "system", each audio session is named by an image path that also appears
// in the desktop's process table, so the audio and window sections meet on the same program.
Json audio() {
  return Json{{"sessions", Json::array({
                               Json{{"name", "system"}, {"volume", 1.0}, {"peak", 0.0}},
                               Json{{"name", kMusicExe}, {"volume", 0.8}, {"peak", 0.42}},
                               Json{{"name", kPodcastsExe}, {"volume", 0.6}, {"peak", 0.0}},
                           })}};
}

// Process 4100 owns two windows: its main window, and a hidden tool window with an empty title.
// The podcast window carries its app id and is minimized. The foreground id is the editor's
// window. Process ids are string keys, as JSON object keys must be. A program's icon is either one
// colour or a 2 by 2 pattern of rows.
Json desktop() {
  return Json{
      {"windows", Json::array({
                      Json{{"id", 0x10010}, {"title", "Notes.txt - Notepad"}, {"pid", 6300}},
                      Json{{"id", 0x10020}, {"title", "Cadence"}, {"pid", 4100}},
                      Json{{"id", 0x10021},
                           {"title", ""},
                           {"pid", 4100},
                           {"visible", false},
                           {"toolWindow", true}},
                      Json{{"id", 0x10030},
                           {"title", "Harbor Podcasts"},
                           {"pid", 5200},
                           {"appId", kPodcastsId},
                           {"minimized", true}},
                  })},
      {"foreground", 0x10010},
      {"processes", Json{{"4100", kMusicExe}, {"5200", kPodcastsExe}, {"6300", kEditorExe}}},
      {"programs",
       Json{{kMusicExe, Json{{"name", "Cadence"}, {"icon", "#1DB954"}}},
            {kEditorExe, Json{{"name", "Notepad"}, {"icon", "#4A90D9"}}},
            {kPodcastsExe,
             Json{{"name", "Podcasts"},
                  {"icon",
                   Json{{"pattern", Json::array({Json::array({"#6B2FBF", "#FFFFFF"}),
                                                 Json::array({"#FFFFFF", "#6B2FBF"})})}}}}}}},
      {"apps", Json{{kPodcastsId,
                     Json{{"name", "Harbor Podcasts"},
                          {"icon", Json{{"pattern",
                                         Json::array({Json::array({"#6B2FBF", "#FFFFFF"}),
                                                      Json::array({"#FFFFFF", "#6B2FBF"})})}}}}}}}};
}

// Starts with no registry keys and no failing keys, so every registry read finds nothing until a
// test sets some.
Json registry() {
  return Json{{"keys", Json::object()}, {"failing", Json::object()}};
}

}  // namespace tunedock::platform::sim::demo
