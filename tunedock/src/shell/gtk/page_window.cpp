#include "shell/gtk/page_window.hpp"

#include <gtk/gtk.h>

#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/page_messages.hpp"
#include "shell/gtk/shell_log.hpp"

namespace tunedock::shell::gtk {

using velmora::Error;
using velmora::Expected;
using velmora::Status;

namespace {

// The time of the user's event being handled (a click on the tray icon): a window
// manager gives the focus to a window shown for it only with it.
std::uint32_t user_time() {
  return gtk_get_current_event_time();
}

}  // namespace

PageWindow::PageWindow(std::string label, PageHost& host, Observe observe)
    : label_(std::move(label)), host_(host), observe_(std::move(observe)) {
  kept_.label = label_;
}

nlohmann::json PageWindow::req(const char* op) const {
  return {{"op", op}, {"window", label_}};
}

Status PageWindow::change(nlohmann::json r, const std::function<void()>& keep) {
  // A change is not waited for: a show from the tray would otherwise wait on the page host
  // once for each of its steps (size, position, show, focus), some milliseconds in all. The
  // page host makes the changes in the order they were sent, before any later question, and
  // logs one that fails; no caller does more with a failed change than that.
  if (host_.ready()) host_.send(with_no_answer(std::move(r)));
  if (keep) keep();
  return {};
}

Expected<bool> PageWindow::is_visible() {
  if (!host_.ready()) return kept_.visible;
  auto got = host_.call(req("visible"));
  if (!got) return host_.lost_last_call() ? Expected<bool>(kept_.visible) : Error{got.error()};
  return got->kind == velmora::json::Kind::Bool && got->boolean;
}

Status PageWindow::show() {
  auto r = req("show");
  r["time"] = user_time();
  auto st = change(std::move(r), [&] { kept_.visible = true; });
  if (st) ++shows_;
  return st;
}

Status PageWindow::hide() {
  return change(req("hide"), [&] { kept_.visible = false; });
}

Status PageWindow::unminimize() {
  return change(req("unminimize"), [&] { kept_.minimized = false; });
}

Status PageWindow::minimize() {
  return change(req("minimize"), nullptr);
}

Status PageWindow::set_focus() {
  auto r = req("focus");
  r["time"] = user_time();
  return change(std::move(r), nullptr);
}

Status PageWindow::set_size(std::uint32_t width, std::uint32_t height) {
  auto r = req("size");
  r["width"] = width;
  r["height"] = height;
  return change(std::move(r), [&] {
    kept_.width = width;
    kept_.height = height;
  });
}

Status PageWindow::set_position(std::int32_t x, std::int32_t y) {
  auto r = req("position");
  r["x"] = x;
  r["y"] = y;
  return change(std::move(r), [&] {
    kept_.x = x;
    kept_.y = y;
    placed_ = true;
  });
}

Expected<double> PageWindow::scale_factor() {
  if (!host_.ready()) return scale_;
  auto got = host_.call(req("scale"));
  if (!got) return host_.lost_last_call() ? Expected<double>(scale_) : Error{got.error()};
  const double s = got->kind == velmora::json::Kind::Float     ? got->f
                   : got->kind == velmora::json::Kind::Integer ? double(got->u)
                                                               : 0;
  if (s > 0) scale_ = s;
  return scale_;
}

Status PageWindow::emit(std::string_view event, std::string_view payload_json) {
  if (observe_) observe_(label_, event, payload_json);
  // Events come from any thread (the engine's among them); the page host is written to on
  // the main one. A page loaded after its page host started again asks for what it shows.
  post_to_main([this, e = std::string(event), p = std::string(payload_json)] {
    host_.send({{"emit", label_}, {"event", e}, {"payload", p}});
  });
  return {};
}

WindowState PageWindow::state() {
  if (host_.ready()) {
    auto got = host_.call(req("state"));
    if (got && got->is_object()) remember(state_from_json(*got));
  }
  WindowState st = kept_;
  st.show_count = shows_;
  if (!host_.ready()) {
    st.focused = false;
    st.loaded = false;
    st.uri = "";
  }
  return st;
}

void PageWindow::remember(const WindowState& st) {
  const bool known_place = st.visible;
  kept_ = st;
  kept_.label = label_;
  if (known_place) placed_ = true;
}

void PageWindow::restore() {
  if (kept_.width && kept_.height) {
    auto r = req("size");
    r["width"] = kept_.width;
    r["height"] = kept_.height;
    (void)host_.call(std::move(r));
  }
  if (!kept_.visible) return;
  if (placed_) {
    auto r = req("position");
    r["x"] = kept_.x;
    r["y"] = kept_.y;
    (void)host_.call(std::move(r));
  }
  auto r = req("show");
  r["time"] = user_time();
  if (auto st = host_.call(std::move(r)); !st)
    lg()->warn("window {}: not shown again: {}", label_, st.error());
  else
    lg()->info("window {}: shown again", label_);
}

}  // namespace tunedock::shell::gtk
