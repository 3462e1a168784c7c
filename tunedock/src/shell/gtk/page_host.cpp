/*
 * Runs the page host as a child process, restarts it when it ends, and carries JSON frames over
 * its socket. start spawns it and watches the socket with a GLib fd source. on_io reads the socket
 * and take_frames cuts the bytes into inbox_ entries tagged with the current generation. drain
 * then hands each entry to handle, which settles an owed call_later answer, marks the host ready,
 * logs, or passes the message on. call instead writes and then polls the socket itself until its
 * own reply arrives or kAnswerWait passes, leaving other frames for drain. A hang-up goes through
 * ended, which closes the socket, reaps the process, fails owed answers and schedules start after
 * a backoff.
 */
#include "shell/gtk/page_host.hpp"

#include <glib-unix.h>

#include <algorithm>

#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/page_messages.hpp"
#include "shell/gtk/platform/page_link_io.hpp"
#include "shell/gtk/shell_log.hpp"
#include "velmora/json_write.hpp"

namespace tunedock::shell::gtk {

using velmora::Error;
using velmora::json::Node;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

// A page host that ran this long ended by chance: the next one starts at once.
constexpr auto kSteadyRun = std::chrono::seconds(10);
constexpr milliseconds kFirstBackoff{500};
constexpr milliseconds kMostBackoff{30000};

// Rounds to tenths of a second and drops a zero tenth: 5000 ms gives (5000+50)/100 = 50 tenths, "5
// s"; 1250 ms gives 13 tenths, "1.3 s".
std::string seconds_text(milliseconds ms) {
  const auto tenths = (ms.count() + 50) / 100;
  return std::to_string(tenths / 10) + (tenths % 10 ? "." + std::to_string(tenths % 10) : "") +
         " s";
}

}  // namespace

PageHost::PageHost(std::filesystem::path exe, std::vector<std::string> args, Handlers handlers)
    : exe_(std::move(exe)), args_(std::move(args)), handlers_(std::move(handlers)) {}

// stop closes the socket and reaps the process; a pending drain source is removed as well, since
// its callback holds this pointer.
PageHost::~PageHost() {
  stop();
  if (drain_source_) g_source_remove(drain_source_);
}

void PageHost::start() {
  // Cleared first because on_restart also runs start, and its source ends by returning
  // G_SOURCE_REMOVE, so stop must not remove it again.
  restart_source_ = 0;
  if (stopped_ || fd_ >= 0) return;
  started_at_ = Clock::now();
  auto p = start_page_process(exe_, args_);
  if (!p) {
    lg()->error("the page host cannot start: {}", p.error());
    // Doubles the wait and keeps it between 500 ms and 30 s: from 0 the first retry waits 500 ms,
    // then 1 s, 2 s, and so on up to 30 s.
    backoff_ = std::clamp(backoff_ * 2, kFirstBackoff, kMostBackoff);
    restart_source_ = g_timeout_add(guint(backoff_.count()), on_restart, this);
    return;
  }
  pid_ = p->pid;
  fd_ = p->fd;
  ready_ = false;
  // A new generation makes handle drop a "ready" still queued from the previous process.
  ++generation_;
  // A fresh reader and an empty out_ keep any half frame or unsent bytes of the old process from
  // carrying over.
  reader_ = FrameReader();
  out_.clear();
  io_source_ = g_unix_fd_add(fd_, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), on_io, this);
  lg()->info("page host started (pid {})", pid_);
}

PageHost::Answer PageHost::call(nlohmann::json req) {
  // Reset on each call so it speaks of this call only; it is set where the host is absent or ends,
  // not on an error answer or a time-out.
  lost_last_call_ = false;
  if (!ready()) {
    lost_last_call_ = true;
    return Error{"the windows are restarting"};
  }
  // Ids count up from 1 and do not repeat, so kNoAnswer's 0 is never used for a call that waits.
  const std::uint64_t id = ++next_id_;
  req["req"] = id;
  write_frame(req);
  const auto deadline = Clock::now() + kAnswerWait;
  std::optional<Answer> got;
  while (!got) {
    take_frames();
    // The answer is taken out of order; everything else waits for the main loop.
    for (auto it = inbox_.begin(); it != inbox_.end(); ++it) {
      const Node* r = it->msg.find("reply");
      if (!r || r->kind != velmora::json::Kind::Integer || r->u != id) continue;
      if (const Node* v = it->msg.find("value"))
        got = Answer(*v);
      else
        got = Answer(Error{text_field(it->msg, "error")});
      inbox_.erase(it);
      break;
    }
    if (got) break;
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      got = Answer(Error{"the windows did not answer within " + seconds_text(kAnswerWait)});
      break;
    }
    bool open = flush_now();
    if (open) {
      const Ready r = wait_ready(fd_, true, !out_.empty(), left);
      // When the wait times out with nothing ready, the socket still counts as open without a
      // read; when it is readable or hung up, read_now decides, giving false on a hang-up or a bad
      // frame.
      open = !(r.in || r.closed) || read_now();
    }
    // Frames already read are queued first so that drain still sees them after ended has run.
    if (!open) {
      take_frames();
      ended(false);
      schedule_drain();
      lost_last_call_ = true;
      return Error{"the page host ended before it answered"};
    }
  }
  // Frames that arrived during the wait are handled later on the main loop, not inside the
  // caller's call.
  if (!inbox_.empty()) schedule_drain();
  return *got;
}

void PageHost::call_later(nlohmann::json req, std::function<void(Answer)> done) {
  // With no ready host, `done` runs at once, before call_later returns, rather than on the main
  // loop.
  if (!ready()) return done(Error{"the windows are restarting"});
  const std::uint64_t id = ++next_id_;
  req["req"] = id;
  owed_.emplace(id, std::move(done));
  write_frame(req);
}

void PageHost::send(const nlohmann::json& msg) {
  if (ready()) write_frame(msg);
}

void PageHost::write_frame(const nlohmann::json& msg) {
  out_ += frame(velmora::json::compact(msg));
  // A page host that is gone is seen by the reading side, which hears it hang up.
  if (flush_now() && !out_.empty()) watch_out();
}

// Writes until out_ is empty or the socket would block; it returns false only when write_some
// reports the peer gone.
bool PageHost::flush_now() {
  while (!out_.empty()) {
    const long n = write_some(fd_, out_);
    if (n < 0) return false;
    if (n == 0) break;
    out_.erase(0, std::size_t(n));
  }
  return true;
}

void PageHost::watch_out() {
  if (!out_source_) out_source_ = g_unix_fd_add(fd_, G_IO_OUT, on_out, this);
}

gboolean PageHost::on_out(gint, GIOCondition, gpointer self) {
  auto* h = static_cast<PageHost*>(self);
  // The source stays while bytes remain and is dropped once out_ is sent or a write fails;
  // clearing out_source_ lets watch_out add a new source.
  if (h->flush_now() && !h->out_.empty()) return G_SOURCE_CONTINUE;
  h->out_source_ = 0;
  return G_SOURCE_REMOVE;
}

// False when the page host hung up or sent what cannot be read.
bool PageHost::read_now() {
  std::string bytes;
  const ReadResult r = read_some(fd_, bytes);
  // Bytes read before a hang-up are still fed, so the last frames of an ending host are kept.
  if (!bytes.empty()) {
    if (auto st = reader_.feed(bytes); !st) {
      lg()->error("the page host sent what is not a frame: {}", st.error());
      return false;
    }
  }
  return r != ReadResult::Closed;
}

void PageHost::take_frames() {
  while (auto f = reader_.next()) {
    auto msg = velmora::json::parse(*f);
    if (!msg || !msg->is_object()) {
      lg()->warn("ignored a message of the page host that is not a JSON object");
      continue;
    }
    // Each message is tagged with the generation that was current when it was read, which handle
    // checks for "ready".
    inbox_.push_back(Heard{generation_, std::move(*msg)});
  }
}

gboolean PageHost::on_io(gint, GIOCondition, gpointer self) {
  auto* h = static_cast<PageHost*>(self);
  const bool open = h->read_now();
  h->take_frames();
  if (!open) {
    h->io_source_ = 0;  // removed by returning so
    h->ended(false);
    // drain runs after ended, so a "ready" from the process that just ended finds fd_ below 0 and
    // is dropped.
    h->drain();
    return G_SOURCE_REMOVE;
  }
  h->drain();
  return G_SOURCE_CONTINUE;
}

void PageHost::schedule_drain() {
  if (!drain_source_) drain_source_ = g_idle_add(on_drain, this);
}

gboolean PageHost::on_drain(gpointer self) {
  auto* h = static_cast<PageHost*>(self);
  // Cleared before draining so that a schedule_drain made during a handler adds a new idle source.
  h->drain_source_ = 0;
  h->drain();
  return G_SOURCE_REMOVE;
}

void PageHost::drain() {
  // A handler may call the page host and wait: what comes meanwhile is taken here in turn,
  // not inside that handler.
  if (draining_) return;
  draining_ = true;
  while (!inbox_.empty()) {
    Heard heard = std::move(inbox_.front());
    inbox_.pop_front();
    handle(heard);
  }
  draining_ = false;
}

void PageHost::handle(const Heard& heard) {
  const Node& msg = heard.msg;
  if (const Node* r = msg.find("reply")) {
    if (r->kind != velmora::json::Kind::Integer) return;
    auto it = owed_.find(r->u);
    if (it == owed_.end()) return;  // a call that stopped waiting
    // The callback is moved out and its entry erased before it runs, so a callback that makes new
    // calls, or causes ended, leaves owed_ consistent.
    auto done = std::move(it->second);
    owed_.erase(it);
    if (const Node* v = msg.find("value")) return done(*v);
    return done(Error{text_field(msg, "error")});
  }
  if (msg.find("ready")) {
    if (fd_ < 0 || heard.generation != generation_) return;  // one that has ended since
    ready_ = true;
    if (handlers_.ready) handlers_.ready();
    return;
  }
  if (msg.find("log")) {
    // Clamped into spdlog's range from trace (0) to critical (5): a level of -3 becomes trace and
    // 9 becomes critical.
    const auto n = std::clamp<std::int64_t>(int_field(msg, "log"), spdlog::level::trace,
                                            spdlog::level::critical);
    std::string target = text_field(msg, "target");
    if (target.empty()) target = "tunedock_lib::shell";
    velmora::log::target(target)->log(spdlog::level::level_enum(n), "{}", text_field(msg, "text"));
    return;
  }
  if (handlers_.message) handlers_.message(msg);
}

void PageHost::fail_owed(const std::string& why) {
  // Moved out and then cleared, so owed_ is certainly empty and answers owed to the next process
  // are kept apart from these.
  auto owed = std::move(owed_);
  owed_.clear();
  // Answered on the main loop: the caller may be in the middle of a call of its own.
  for (auto& [_, done] : owed) post_to_main([done = std::move(done), why] { done(Error{why}); });
}

void PageHost::ended(bool stopping) {
  // Runs once per process: a second call, such as stop after a hang-up, returns here.
  if (fd_ < 0) return;
  if (io_source_) g_source_remove(io_source_);
  if (out_source_) g_source_remove(out_source_);
  io_source_ = out_source_ = 0;
  close_fd(fd_);
  fd_ = -1;
  ready_ = false;
  out_.clear();
  reader_ = FrameReader();
  // Gives the process 1 s to leave when stopping and 500 ms after a hang-up before it is killed;
  // the main thread blocks meanwhile.
  const std::string how = reap(pid_, stopping ? milliseconds(1000) : milliseconds(500));
  pid_ = -1;
  fail_owed(stopping ? "the program is stopping" : "the windows are restarting");
  if (stopping) {
    lg()->debug("page host stopped ({})", how);
    return;
  }
  // A run of 10 s or more restarts at once; a shorter one doubles the wait, so a host that keeps
  // dying at once is retried after 500 ms, 1 s, 2 s and so on up to 30 s.
  if (Clock::now() - started_at_ >= kSteadyRun)
    backoff_ = milliseconds(0);
  else
    backoff_ = std::clamp(backoff_ * 2, kFirstBackoff, kMostBackoff);
  lg()->error("the page host ended ({}); it starts again {}", how,
              backoff_.count() ? "in " + seconds_text(backoff_) : "now");
  restart_source_ = g_timeout_add(guint(backoff_.count()), on_restart, this);
}

gboolean PageHost::on_restart(gpointer self) {
  static_cast<PageHost*>(self)->start();
  return G_SOURCE_REMOVE;
}

void PageHost::stop() {
  // Keeps a later start, whether from a caller or a timer already due, from spawning again.
  stopped_ = true;
  if (restart_source_) g_source_remove(restart_source_);
  restart_source_ = 0;
  // Closing the socket ends the page host; one that does not end is killed.
  ended(true);
}

}  // namespace tunedock::shell::gtk
