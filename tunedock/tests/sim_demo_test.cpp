// The built-in demo desktop holds together: every media session has its window, its
// program's name and icon, and an audio session the volume keys can reach.

#include <gtest/gtest.h>

#include "platform/sim/sim_platform.hpp"
#include "velmora/files.hpp"

namespace tunedock::platform::sim {
namespace {

using namespace std::chrono_literals;

std::string lower(std::string s) {
  // The cast through unsigned char avoids passing a negative char to std::tolower, where that is
  // undefined. This matches the lower-casing of audio session names.
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

TEST(SimDemo, ShowsAPlayingSongAndAPausedEpisodeWithTheirWindowsAndAudio) {
  SimPlatform p;
  auto loaded = p.desk().load_demo();
  ASSERT_TRUE(loaded) << loaded.error();
  auto r = p.media_sessions()->list().wait_for(5s);
  // Alternative 0 of the result is the SessionList; any other alternative fails the test.
  ASSERT_TRUE(r && r->index() == 0);
  const SessionList& l = std::get<0>(*r);
  ASSERT_EQ(l.sessions.size(), 2u);
  const auto& song = std::get<SessionInfo>(l.sessions[0]);
  const auto& episode = std::get<SessionInfo>(l.sessions[1]);
  EXPECT_EQ(l.current_app_id, song.app_id);
  EXPECT_EQ(song.status, PlaybackStatus::Playing);
  ASSERT_TRUE(song.properties);
  EXPECT_FALSE(song.properties->artist.empty());
  auto cover = p.media_sessions()->thumbnail(song.app_id, 1 << 20).wait_for(5s);
  ASSERT_TRUE(cover && cover->index() == 0);
  ASSERT_TRUE(std::get<0>(*cover));
  // A PNG image starts with one byte followed by the letters "PNG", so bytes 1 to 3 identify the
  // format.
  EXPECT_EQ(std::get<0>(*cover)->bytes.substr(1, 3), "PNG");
  EXPECT_EQ(episode.status, PlaybackStatus::Paused);
  // 20 * 60 * 10'000'000 = 12,000,000,000: twenty minutes at ten million units per second.
  EXPECT_GT(episode.end_time, 20 * 60 * 10'000'000LL);

  auto audio = p.audio()->list_sessions();
  ASSERT_TRUE(audio);
  Desktop& d = *p.desktop();
  // Every top-level window must resolve to an executable path that has both a display name and an
  // icon.
  for (const auto& w : d.top_level_windows()) {
    auto path = d.process_image_path(w.process_id);
    ASSERT_TRUE(path) << w.title;
    EXPECT_TRUE(d.file_display_name(*path)) << *path;
    EXPECT_TRUE(d.file_icon(*path)) << *path;
  }
  for (const auto* s : {&song, &episode}) {
    SCOPED_TRACE(s->app_id);
    // The program's window: by application id, else by its executable's file name.
    std::optional<std::string> exe;
    for (const auto& w : d.top_level_windows()) {
      auto path = d.process_image_path(w.process_id);
      const bool by_id = d.window_app_id(w.id) == s->app_id;
      // If the path has no backslash, rfind gives npos, npos + 1 wraps to 0, and the whole path is
      // compared.
      const bool by_name = path && path->substr(path->rfind('\\') + 1) == s->app_id;
      // Only visible windows supply the executable. If several match, the last one wins.
      if (w.visible && (by_id || by_name)) exe = path;
      // A window matched by application id needs an apps-folder entry, whether it is visible or
      // not.
      if (by_id) {
        EXPECT_TRUE(d.apps_folder_item(s->app_id));
      }
    }
    ASSERT_TRUE(exe);
    bool has_audio = false;
    // Audio session names are lower-cased, so the executable path is lowered before comparing.
    for (const auto& a : *audio) has_audio = has_audio || a.name == lower(*exe);
    EXPECT_TRUE(has_audio);
  }
  ASSERT_TRUE(d.foreground_window());
}

}  // namespace
}  // namespace tunedock::platform::sim
