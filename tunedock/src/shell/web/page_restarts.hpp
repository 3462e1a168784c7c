#pragma once
// What a window does when the process behind its page ends, in every shell that hosts a
// web view: the page is brought back (loaded again, or its view made again) a few times in
// a row at most; past that the window shows one line in its place and tries again the
// next time it is shown. A page that stayed loaded a while ended by chance: the count
// starts again.

#include <chrono>
#include <string>
#include <string_view>

namespace tunedock::shell::web {

class PageRestarts {
 public:
  using Clock = std::chrono::steady_clock;
  // How many times in a row the page may end and still be brought back, and how long a
  // page must have stayed loaded for the count to start again.
  static constexpr int kMaxReloads = 3;
  static constexpr std::chrono::seconds kSettled{10};

  // The page finished loading.
  void loaded(Clock::time_point now) {
    loaded_ = true;
    loaded_at_ = now;
  }
  // A new document started, or the view went away: not loaded until it says so.
  void unloaded() { loaded_ = false; }
  bool is_loaded() const { return loaded_; }

  // The page's process ended at `now` (the window logs `why` with the window's label):
  // true to bring the page back, false to give up and show give_up_line().
  bool ended(Clock::time_point now) {
    if (loaded_ && now - loaded_at_ >= kSettled) ended_ = 0;
    ++ended_;
    loaded_ = false;
    return ended_ <= kMaxReloads;
  }
  // The window is shown again after giving up: try once more from a clean count.
  void retry() { ended_ = 0; }
  void reset() {
    ended_ = 0;
    loaded_ = false;
  }
  int ended_in_a_row() const { return ended_; }

  // The line the window shows in place of its page after giving up, and the log's line
  // (after "window LABEL: ").
  std::string give_up_line() const;
  std::string give_up_log() const;

 private:
  bool loaded_ = false;
  Clock::time_point loaded_at_{};
  int ended_ = 0;
};

}  // namespace tunedock::shell::web
