/*
 * Carries messages between the page host and the program as compact JSON in frames over one
 * socket. send() may be called from any thread: it holds the write lock for the whole message, so
 * two writers never interleave bytes, and after a failed write or a hang-up it marks the link gone
 * for good. watch() adds a main loop watch whose on_io feeds read bytes to the frame reader and
 * hands each whole JSON object on. LinkSink sends log records this way, or to stderr once the link
 * is gone.
 */
#include "shell/pages/page_link.hpp"

#include <glib-unix.h>
#include <spdlog/sinks/base_sink.h>

#include <cstdio>

#include "shell/gtk/platform/page_link_io.hpp"
#include "shell/gtk/shell_log.hpp"
#include "velmora/json_write.hpp"

namespace tunedock::shell::gtk {

PageLink::~PageLink() {
  if (source_) g_source_remove(source_);
  close_fd(fd_);
}

bool PageLink::send(const nlohmann::json& msg) {
  const std::string bytes = frame(velmora::json::compact(msg));
  std::lock_guard lk(write_mu_);
  std::string_view left = bytes;
  // A write of zero bytes means the socket is full, not closed; only a negative result or a
  // hang-up ends the link.
  while (!gone_ && !left.empty()) {
    const long n = write_some(fd_, left);
    if (n < 0) {
      gone_ = true;
      break;
    }
    left.remove_prefix(std::size_t(n));
    // The program reads whenever it waits or idles: this waits for room without end, or
    // for the program to hang up.
    if (!left.empty() && n == 0 &&
        wait_ready(fd_, false, true, std::chrono::milliseconds(-1)).closed)
      gone_ = true;
  }
  return !gone_;
}

void PageLink::watch(std::function<void(const velmora::json::Node&)> on_message,
                     std::function<void()> on_closed) {
  on_message_ = std::move(on_message);
  on_closed_ = std::move(on_closed);
  source_ = g_unix_fd_add(fd_, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), on_io, this);
}

gboolean PageLink::on_io(gint, GIOCondition, gpointer self) {
  auto* link = static_cast<PageLink*>(self);
  std::string bytes;
  const ReadResult r = read_some(link->fd_, bytes);
  // Bytes read together with a hang-up are still handled below before the link is closed.
  bool open = r != ReadResult::Closed;
  if (!bytes.empty()) {
    if (auto st = link->reader_.feed(bytes); !st) {
      lg()->error("the program sent what is not a frame: {}", st.error());
      open = false;
    }
  }
  // Frames that were already whole are delivered even when the last feed failed.
  while (auto f = link->reader_.next()) {
    auto msg = velmora::json::parse(*f);
    if (msg && msg->is_object())
      link->on_message_(*msg);
    else
      lg()->warn("ignored a message of the program that is not a JSON object");
  }
  if (open) return G_SOURCE_CONTINUE;
  link->source_ = 0;
  // Moved out first, so `on_closed` runs at most once even if the source fires again.
  if (auto closed = std::move(link->on_closed_)) closed();
  return G_SOURCE_REMOVE;
}

namespace {

class LinkSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit LinkSink(PageLink& link) : link_(link) {}

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    const std::string text(msg.payload.data(), msg.payload.size());
    const std::string target(msg.logger_name.data(), msg.logger_name.size());
    if (!link_.send({{"log", int(msg.level)}, {"target", target}, {"text", text}}))
      std::fprintf(stderr, "tunedock-pages: %s\n", text.c_str());
  }
  void flush_() override {}

 private:
  PageLink& link_;
};

}  // namespace

spdlog::sink_ptr link_log_sink(PageLink& link) {
  return std::make_shared<LinkSink>(link);
}

}  // namespace tunedock::shell::gtk
