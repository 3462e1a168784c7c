#pragma once
// The benchmarks' sample media: many sessions and tabs of a mixed kind, numbered, so that
// each benchmark builds its lists from the same pieces and adds what it needs.

#include <string>
#include <string_view>

#include "engine/tab_source.hpp"
#include "platform/media_sessions.hpp"

namespace tunedock::fakes {

// The app id of sample session `i`: `first` for the first, then packaged applications and
// executables in turn.
std::string sample_app_id(int i, std::string_view first);

// Sample session `i`: every seventh plays, 300 s long at 60 s, every control, a title and
// an artist.
platform::SessionInfo sample_session(int i, std::string app_id);

// Sample tab `i`: of `odd_browser` when odd, else of "chrome"; every fifth plays, 600 s
// long, the later the longer ago it played.
engine::TabTarget sample_tab(int i, std::string_view odd_browser);

}  // namespace tunedock::fakes
