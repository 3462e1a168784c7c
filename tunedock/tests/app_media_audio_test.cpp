/*
 * Tests how platform audio sessions become per-application entries for the mixer and how volume
 * and mute changes reach them. FakeAudio stands in for the session list, records each set call,
 * and can fail the listing or a single handle; FakeDesktop supplies file names and icons. The
 * listing test checks merging, rounding, naming, ordering, caching and JSON output; the setter
 * test runs a table of ids, volumes and failures and compares the recorded calls.
 */
#include <gtest/gtest.h>

#include <map>

#include "app_media/audio_apps.hpp"
#include "engine_fakes.hpp"

namespace tunedock::app_media {
namespace {

using platform::AudioSession;

struct FakeAudio : platform::AudioSessions {
  std::vector<AudioSession> sessions;
  std::optional<std::string> list_error;
  // set_volume and set_mute fail only for this handle and record nothing for it; an empty optional
  // equals no handle.
  std::optional<std::uint64_t> failing_handle;
  std::vector<std::pair<std::uint64_t, float>> volumes_set;
  std::vector<std::pair<std::uint64_t, bool>> mutes_set;

  velmora::Expected<std::vector<AudioSession>> list_sessions() override {
    // A set listing error makes the setters fail with this same text before any session is set.
    if (list_error) return velmora::Error{*list_error};
    return sessions;
  }
  velmora::Status set_volume(std::uint64_t h, float v) override {
    if (failing_handle == h) return velmora::Error{"Element not found. (0x80070490)"};
    volumes_set.emplace_back(h, v);
    return {};
  }
  velmora::Status set_mute(std::uint64_t h, bool m) override {
    if (failing_handle == h) return velmora::Error{"Element not found. (0x80070490)"};
    mutes_set.emplace_back(h, m);
    return {};
  }
};

using tunedock::fakes::FakeDesktop;

// Arguments in the order of AudioSession: handle, name, volume, muted, peak.
AudioSession session(std::uint64_t h, std::string name, std::optional<float> vol,
                     std::optional<bool> muted, std::optional<float> peak) {
  return AudioSession{h, std::move(name), vol, muted, peak};
}

TEST(AudioApps, MergedByImagePathRoundedNamedAndSorted) {
  FakeAudio audio;
  FakeDesktop desk;
  desk.name_file("c:\\apps\\player.exe", "Player Deluxe");
  platform::IconPixels px;
  px.fill(200);
  desk.icon_file("c:\\apps\\player.exe", px);
  // Sessions 2 and 3 share one path and are merged into one entry; session 4 has the same file
  // name in another folder and stays separate.
  audio.sessions = {
      session(1, "system", 1.0f, false, 0.5f),
      session(2, "c:\\apps\\player.exe", 0.456f, true, 0.0f),
      session(3, "c:\\apps\\player.exe", 0.2f, false, std::nullopt),
      session(4, "d:\\other\\player.exe", 0.3f, true, 0.0f),
      session(5, "c:\\apps\\zed.exe.exe", 0.5f, false, 0.0f),
      session(6, "c:\\apps\\broken.exe", std::nullopt, false, 0.9f),  // volume unreadable: dropped
      session(7, "c:\\apps\\Ärger.exe", 0.1f, false, 0.0f),
  };
  AudioAppInfoCache cache;
  auto apps = list_audio_sessions(audio, desk, cache);
  ASSERT_TRUE(apps.ok()) << apps.error();
  std::vector<std::string> ids;
  for (const auto& a : *apps) ids.push_back(a.id);
  // The audible system entry first; then by lower-cased name: "player", "player deluxe",
  // "zed", "ärger" (UTF-8 bytes of "ä" sort after ASCII).
  EXPECT_EQ(ids,
            (std::vector<std::string>{"system", "d:\\other\\player.exe", "c:\\apps\\player.exe",
                                      "c:\\apps\\zed.exe.exe", "c:\\apps\\Ärger.exe"}));
  const auto& sys = (*apps)[0];
  // The system entry gets a fixed display name and exe, and no icon.
  EXPECT_EQ(sys, (AudioApp{"system", "System sounds", "system", std::nullopt, 1.0f, false, 0.5f}));
  const auto& merged = (*apps)[2];
  EXPECT_EQ(merged.name, "Player Deluxe");
  EXPECT_EQ(merged.exe, "player.exe");
  // 0.46 is session 2's 0.456 rounded to two places; session 3's 0.2 plays no part in it.
  EXPECT_FLOAT_EQ(merged.volume, 0.46f);
  EXPECT_FALSE(merged.muted) << "muted only when every session is";
  ASSERT_TRUE(merged.icon);
  EXPECT_EQ(merged.icon->rfind("data:image/png;base64,", 0), 0u);
  EXPECT_EQ((*apps)[1].name, "player");
  EXPECT_TRUE((*apps)[1].muted);
  EXPECT_EQ((*apps)[3].name, "zed") << "every trailing .exe goes";
  // The JSON writes the 32-bit volume in its short form, 0.46, and a peak of zero as 0.0.
  EXPECT_NE(audio_app_json(merged).dump().find(",\"volume\":0.46,\"muted\":false,\"peak\":0.0}"),
            std::string::npos);

  // The second listing takes names and icons from the cache.
  int lookups = desk.file_name_lookups();
  ASSERT_TRUE(list_audio_sessions(audio, desk, cache).ok());
  // The file-name lookup counter stays where the first listing left it.
  EXPECT_EQ(desk.file_name_lookups(), lookups);
}

TEST(AudioApps, JsonWritesShortestThirtyTwoBitForms) {
  AudioApp a{"system", "System sounds", "system", std::nullopt, 0.57f, true, 0.1f};
  // 0.57f and 0.1f are not exact in binary; the expected text shows them written in their shortest
  // float forms.
  EXPECT_EQ(
      audio_app_json(a).dump(),
      R"({"id":"system","name":"System sounds","exe":"system","icon":null,"volume":0.57,"muted":true,"peak":0.1})");
}

TEST(AudioApps, SettersReachEverySessionOfTheAppOrSayItIsGone) {
  struct Case {
    const char* what;
    std::string id;
    float volume;
    std::optional<std::uint64_t> failing;
    bool list_fails;
    std::string error;  // empty: success
    std::vector<std::pair<std::uint64_t, float>> set;
  };
  const Case cases[] = {
      {"both sessions, clamped high",
       "c:\\a\\p.exe",
       1.5f,
       std::nullopt,
       false,
       "",
       {{1, 1.0f}, {3, 1.0f}}},
      {"clamped low", "c:\\a\\p.exe", -0.2f, std::nullopt, false, "", {{1, 0.0f}, {3, 0.0f}}},
      {"gone",
       "c:\\a\\gone.exe",
       0.5f,
       std::nullopt,
       false,
       "gone.exe isn't playing audio anymore",
       {}},
      {"system gone",
       "system",
       0.5f,
       std::nullopt,
       false,
       "system isn't playing audio anymore",
       {}},
      {"second session fails",
       "c:\\a\\p.exe",
       0.5f,
       3u,
       false,
       "Element not found. (0x80070490)",
       {{1, 0.5f}}},
      {"device fails",
       "c:\\a\\p.exe",
       0.5f,
       std::nullopt,
       true,
       "Element not found. (0x80070490)",
       {}},
  };
  for (const auto& c : cases) {
    FakeAudio audio;
    // Sessions 1 and 3 share the path c:\\a\\p.exe while session 2 only shares the file name, so a
    // set reaches 1 and 3 and never 2.
    audio.sessions = {session(1, "c:\\a\\p.exe", 0.1f, false, 0.0f),
                      session(2, "c:\\b\\p.exe", 0.1f, false, 0.0f),
                      session(3, "c:\\a\\p.exe", 0.1f, false, 0.0f)};
    // When handle 3 fails, handle 1 has already been set; the change stays and the error is
    // returned.
    audio.failing_handle = c.failing;
    if (c.list_fails) audio.list_error = "Element not found. (0x80070490)";
    auto st = set_audio_volume(audio, c.id, c.volume);
    // An empty expected error stands for success.
    EXPECT_EQ(st.ok() ? "" : st.error(), c.error) << c.what;
    EXPECT_EQ(audio.volumes_set, c.set) << c.what;
  }
  FakeAudio audio;
  audio.sessions = {session(1, "system", 0.1f, false, 0.0f)};
  // The id system reaches the session named system, which is muted.
  ASSERT_TRUE(mute_audio_sessions(audio, "system", true).ok());
  EXPECT_EQ(audio.mutes_set, (std::vector<std::pair<std::uint64_t, bool>>{{1, true}}));
}

}  // namespace
}  // namespace tunedock::app_media
