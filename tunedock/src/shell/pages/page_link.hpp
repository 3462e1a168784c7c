#pragma once
// The page host's end of its socket to the program (shell/gtk/page_messages.hpp): messages
// written from any thread, messages read on the main loop, and the page host's log, sent
// to the program's.

#include <glib.h>
#include <spdlog/sinks/sink.h>

#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "shell/gtk/page_frames.hpp"
#include "velmora/json_reader.hpp"

namespace tunedock::shell::gtk {

class PageLink {
 public:
  explicit PageLink(int fd) : fd_(fd) {}
  ~PageLink();
  PageLink(const PageLink&) = delete;
  PageLink& operator=(const PageLink&) = delete;

  // Writes one message whole; any thread. False once the program is gone.
  bool send(const nlohmann::json& msg);
  // Hands each message read to `on_message` on the main loop, and calls `on_closed` once
  // when the program hangs up (or sends what is not a frame).
  void watch(std::function<void(const velmora::json::Node&)> on_message,
             std::function<void()> on_closed);

 private:
  static gboolean on_io(gint fd, GIOCondition cond, gpointer self);

  int fd_;
  std::mutex write_mu_;
  bool gone_ = false;  // under write_mu_
  FrameReader reader_;
  guint source_ = 0;
  std::function<void(const velmora::json::Node&)> on_message_;
  std::function<void()> on_closed_;
};

// A log output that sends each record to the program, which writes it to its own log.
spdlog::sink_ptr link_log_sink(PageLink& link);

}  // namespace tunedock::shell::gtk
