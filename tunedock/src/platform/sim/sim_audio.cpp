/*
 * Simulates the system's audio sessions for the test desktop. An "audio" section is checked,
 * applied to a list of entries under mu_, and read back. The list, volume and mute calls each pass
 * first through the desktop's enter_call under their declared name, and an error from it becomes
 * the call's failure. Successful changes are recorded with the desktop after the lock is released.
 */
#include "platform/sim/sim_audio.hpp"

#include <cmath>

#include "platform/sim/demo_desktop.hpp"
#include "platform/sim/sim_fields.hpp"

namespace tunedock::platform::sim {

namespace {

const velmora::PlatformError kGone{0x80070490, "Element not found."};
const velmora::PlatformError kBadArgument{0x80070057, "The parameter is incorrect."};

// A 32-bit level as the short decimal a person wrote, not its binary expansion.
Json level_json(std::optional<float> v) {
  if (!v) return nullptr;
  // Rounding to six decimals undoes the float's widening: 0.8f becomes 0.800000011920929 as a
  // double, 800000.0119 after scaling, and 800000 after rounding, so it reads back as 0.8.
  return std::round(static_cast<double>(*v) * 1e6) / 1e6;
}

}  // namespace

SimAudioSessions::SimAudioSessions(SimDesktop& desk) : desk_(desk) {
  // Each call name is declared before any call runs, so enter_call and record_call can be used
  // with it. The demo audio section is the section's starting value.
  for (const char* c : {"audio_list", "audio_set_volume", "audio_set_mute"}) desk_.declare_call(c);
  desk_.add_section(Section{"audio", [this](const Json& v) { return check_section(v); },
                            [this](const Json& v) { apply_section(v); },
                            [this] { return get_section(); }, demo::audio()});
}

velmora::Expected<std::vector<AudioSession>> SimAudioSessions::list_sessions() {
  // Expired entries stay in the section but are left out here. Names are stored as written and
  // lower-cased only in what callers see.
  if (auto err = desk_.enter_call("audio_list")) return velmora::Error{err->text()};
  std::lock_guard lk(mu_);
  std::vector<AudioSession> out;
  for (const auto& e : entries_) {
    if (e.expired) continue;
    out.push_back(AudioSession{e.handle, ascii_lower(e.name), e.volume, e.muted, e.peak});
  }
  return out;
}

SimAudioSessions::Entry* SimAudioSessions::find(std::uint64_t handle) {
  // An expired entry never matches, so calls on its handle answer as for a handle that does not
  // exist.
  for (auto& e : entries_)
    if (e.handle == handle && !e.expired) return &e;
  return nullptr;
}

velmora::Status SimAudioSessions::set_volume(std::uint64_t handle, float volume) {
  if (auto err = desk_.enter_call("audio_set_volume")) return velmora::Error{err->text()};
  std::string name;
  {
    std::lock_guard lk(mu_);
    Entry* e = find(handle);
    if (!e) return velmora::Error{kGone.text()};
    // The negated range test also refuses NaN, which fails both comparisons. A missing handle is
    // reported before a bad volume.
    if (!(volume >= 0.0f && volume <= 1.0f)) return velmora::Error{kBadArgument.text()};
    e->volume = volume;
    name = e->name;
  }
  // Recording after the lock is released keeps mu_ free while the desktop handles the record.
  desk_.record_call(
      "audio_set_volume",
      Json{{"name", ascii_lower(name)}, {"handle", handle}, {"volume", level_json(volume)}});
  return {};
}

velmora::Status SimAudioSessions::set_mute(std::uint64_t handle, bool muted) {
  if (auto err = desk_.enter_call("audio_set_mute")) return velmora::Error{err->text()};
  std::string name;
  {
    std::lock_guard lk(mu_);
    Entry* e = find(handle);
    if (!e) return velmora::Error{kGone.text()};
    e->muted = muted;
    name = e->name;
  }
  desk_.record_call("audio_set_mute",
                    Json{{"name", ascii_lower(name)}, {"handle", handle}, {"muted", muted}});
  return {};
}

velmora::Status SimAudioSessions::check_section(const Json& v) const {
  if (!v.is_object()) return velmora::Error{"expected an object with `sessions`"};
  if (auto st = only_fields(v, {"sessions"}); !st) return st;
  // A section without `sessions` is accepted, and applying it leaves no sessions.
  if (!v.contains("sessions")) return {};
  if (!v["sessions"].is_array()) return velmora::Error{"`sessions` must be an array"};
  for (std::size_t i = 0; i < v["sessions"].size(); ++i) {
    const Json& s = v["sessions"][i];
    const std::string where = "`sessions`[" + std::to_string(i) + "]: ";
    if (!s.is_object()) return velmora::Error{where + "expected an object"};
    if (auto st = only_fields(s, {"name", "volume", "muted", "peak", "expired"}); !st)
      return velmora::Error{where + st.error()};
    // An empty name is refused because names are matched against image paths or "system".
    if (!s.contains("name") || !s["name"].is_string() || s["name"].get<std::string>().empty())
      return velmora::Error{where + "`name` must be \"system\" or an image path"};
    for (const char* f : {"volume", "peak"})
      if (s.contains(f) && !s[f].is_null() && !is_number_in(s[f], 0, 1))
        return velmora::Error{where + "`" + f + "` must be a number from 0 to 1, or null"};
    if (s.contains("muted") && !s["muted"].is_null() && !s["muted"].is_boolean())
      return velmora::Error{where + "`muted` must be true, false or null"};
    if (s.contains("expired") && !s["expired"].is_boolean())
      return velmora::Error{where + "`expired` must be true or false"};
  }
  return {};
}

// Expects a value that check_section accepted, since the get calls here assume the checked types.
void SimAudioSessions::apply_section(const Json& v) {
  std::lock_guard lk(mu_);
  entries_.clear();
  for (const auto& s : v.value("sessions", Json::array())) {
    Entry e;
    // next_handle_ keeps counting across applies, so a handle from an earlier apply matches no new
    // entry.
    e.handle = next_handle_++;
    e.name = s["name"].get<std::string>();
    // A missing field takes its default, while an explicit null means an unreadable level
    // (nullopt).
    auto level = [&](const char* f, std::optional<float> dflt) -> std::optional<float> {
      if (!s.contains(f)) return dflt;
      if (s[f].is_null()) return std::nullopt;
      return s[f].get<float>();
    };
    e.volume = level("volume", 1.0f);
    e.peak = level("peak", 0.0f);
    e.muted = false;
    // Muted defaults to false, and null means it cannot be read.
    if (s.contains("muted"))
      e.muted = s["muted"].is_null() ? std::nullopt : std::optional(s["muted"].get<bool>());
    e.expired = s.value("expired", false);
    entries_.push_back(std::move(e));
  }
}

// Writes every field, `expired` included, so reading the section back and applying it again gives
// the same entries but new handles.
Json SimAudioSessions::get_section() const {
  std::lock_guard lk(mu_);
  Json list = Json::array();
  for (const auto& e : entries_)
    list.push_back(Json{{"name", e.name},
                        {"volume", level_json(e.volume)},
                        {"muted", e.muted ? Json(*e.muted) : Json(nullptr)},
                        {"peak", level_json(e.peak)},
                        {"expired", e.expired}});
  return Json{{"sessions", std::move(list)}};
}

}  // namespace tunedock::platform::sim
