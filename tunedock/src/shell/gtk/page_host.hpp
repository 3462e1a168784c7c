#pragma once
// The program's side of its page host (tunedock-pages): the process that holds the web
// engine and both windows. The web engine's own side cannot survive every end of a web
// process (one that dies before it has told the engine who it is ends the engine's
// process outright), so it runs apart: the page host is started, watched and started
// again here, and what it answers comes back over a socket (page_messages.hpp).
//
// Everything here runs on the main thread. A call waits for its answer a few seconds at
// most; frames that come meanwhile and are not the answer are handled afterwards on the
// main loop, never inside the wait.

#include <glib.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "shell/gtk/page_frames.hpp"
#include "velmora/expected.hpp"
#include "velmora/json_reader.hpp"

namespace tunedock::shell::gtk {

// The page host's executable, beside the program's.
inline constexpr const char* kPageHostName = "tunedock-pages";

class PageHost {
 public:
  using Answer = velmora::Expected<velmora::json::Node>;
  struct Handlers {
    // A new page host made its windows (at start and after each restart).
    std::function<void()> ready;
    // Every other message it sends: an event, a state, a page call.
    std::function<void(const velmora::json::Node& msg)> message;
  };

  PageHost(std::filesystem::path exe, std::vector<std::string> args, Handlers handlers);
  ~PageHost();  // stops the page host
  PageHost(const PageHost&) = delete;
  PageHost& operator=(const PageHost&) = delete;

  void start();
  // Whether a page host runs and has made its windows.
  bool ready() const { return fd_ >= 0 && ready_; }
  // Counts the page hosts started: an answer owed to one is not given to the next.
  std::uint64_t generation() const { return generation_; }

  // A call answered by the page host: its value, or its error; an error too when it does
  // not answer in time or ends first.
  Answer call(nlohmann::json req);
  // A call whose answer comes later, on the main loop.
  void call_later(nlohmann::json req, std::function<void(Answer)> done);
  // A message without answer; dropped while no page host is ready.
  void send(const nlohmann::json& msg);
  // Whether the last call failed because the page host was gone or ended meanwhile.
  bool lost_last_call() const { return lost_last_call_; }

  void stop();

  static constexpr std::chrono::milliseconds kAnswerWait{5000};

 private:
  struct Heard {
    std::uint64_t generation;  // of the page host that sent it
    velmora::json::Node msg;
  };

  void write_frame(const nlohmann::json& msg);
  bool flush_now();
  void watch_out();
  bool read_now();
  void take_frames();
  void schedule_drain();
  void drain();
  void handle(const Heard& heard);
  void ended(bool stopping);
  void fail_owed(const std::string& why);
  static gboolean on_io(gint fd, GIOCondition cond, gpointer self);
  static gboolean on_out(gint fd, GIOCondition cond, gpointer self);
  static gboolean on_drain(gpointer self);
  static gboolean on_restart(gpointer self);

  std::filesystem::path exe_;
  std::vector<std::string> args_;
  Handlers handlers_;
  int pid_ = -1;
  int fd_ = -1;
  bool ready_ = false;
  bool stopped_ = false;
  std::uint64_t generation_ = 0;
  std::chrono::steady_clock::time_point started_at_;
  std::chrono::milliseconds backoff_{0};
  FrameReader reader_;
  std::string out_;
  std::deque<Heard> inbox_;  // read, not yet handled
  bool draining_ = false;
  bool lost_last_call_ = false;
  std::uint64_t next_id_ = 0;
  std::map<std::uint64_t, std::function<void(Answer)>> owed_;
  guint io_source_ = 0;
  guint out_source_ = 0;
  guint drain_source_ = 0;
  guint restart_source_ = 0;
};

}  // namespace tunedock::shell::gtk
