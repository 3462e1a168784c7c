/*
 * Runs the page host: GTK on X11, logging sent over the link, one web context, one GWindow per
 * window config, then the main loop until the program hangs up. Messages from the program reach
 * Pages::handle as one of three kinds: an answer to a page's own command call, an event to emit to
 * a page, or a request naming a window and an op, which call() carries out and answers by the same
 * id. A page's command calls go the other way, each under a new id whose answer waits in calls_.
 * Window changes are gathered by label and sent as state messages from one idle callback.
 */
#include "shell/pages/pages.hpp"

#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "shell/gtk/glib_log.hpp"
#include "shell/gtk/gtk_util.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/page_messages.hpp"
#include "shell/gtk/shell_log.hpp"
#include "shell/gtk/x_errors.hpp"
#include "shell/pages/gtk_window.hpp"
#include "shell/pages/page_driver.hpp"
#include "shell/pages/page_link.hpp"
#include "shell/pages/page_scheme.hpp"
#include "shell/window_config.hpp"
#include "velmora/base64.hpp"
#include "velmora/json_write.hpp"

namespace tunedock::shell::gtk {

using velmora::Error;
using velmora::Expected;
using velmora::Status;
using velmora::json::Node;

namespace {

class Pages final : public WindowHost {
 public:
  explicit Pages(PageLink& link) : link_(link) {}
  // The idle source goes first, so send_states never runs on a destroyed host; the windows go
  // before the icons and web context they were built with.
  ~Pages() override {
    if (state_source_) g_source_remove(state_source_);
    windows_.clear();
    for (auto* pb : icons_) g_object_unref(pb);
    if (context_) g_object_unref(context_);
  }

  Status open(const PageHostOptions& options);
  void handle(const Node& msg);

  // WindowHost.
  bool dispatch(Window& window, WindowEvent event) override {
    link_.send({{"event", event_name(event)}, {"window", window.label()}});
    // The program decides what a close does, and asks for it.
    return true;
  }
  void observe(const std::string&, std::string_view, std::string_view) override {}
  const std::vector<GdkPixbuf*>& icons() const override { return icons_; }
  WebKitWebContext* context() const override { return context_; }
  // The first other window with a view, in label order; nullptr when no other has one.
  WebKitWebView* related_view(const GWindow& asking) const override {
    for (const auto& [_, w] : windows_)
      if (w.get() != &asking && w->view()) return w->view();
    return nullptr;
  }
  // The set keeps one entry per label, so several changes before the idle callback give one state
  // message per window.
  void changed(GWindow& window) override {
    changed_.insert(window.label());
    if (!state_source_) state_source_ = g_idle_add(send_states, this);
  }

 private:
  static gboolean send_states(gpointer self);
  // With kNoAnswer the program wants no reply: a failure is only logged, under `what`.
  void reply(std::int64_t id, Status st, std::string_view what = {}) {
    if (id == kNoAnswer) {
      if (!st) lg()->warn("{} failed: {}", what, st.error());
      return;
    }
    if (st)
      link_.send({{"reply", id}, {"value", nullptr}});
    else
      link_.send({{"reply", id}, {"error", st.error()}});
  }
  void call(GWindow& w, std::int64_t id, const std::string& op, const Node& msg);

  PageLink& link_;
  WebKitWebContext* context_ = nullptr;
  std::vector<GdkPixbuf*> icons_;
  std::map<std::string, std::unique_ptr<GWindow>, std::less<>> windows_;
  // Answer callbacks of the pages' command calls still waiting for the program, keyed by the id
  // sent with the call.
  std::map<std::int64_t, std::function<void(bool, std::string)>> calls_;
  std::int64_t next_call_ = 0;
  std::set<std::string> changed_;
  guint state_source_ = 0;
};

Status Pages::open(const PageHostOptions& options) {
  const char* display = std::getenv("DISPLAY");
  // Checked before gtk_init_check, so a missing display gets its own message.
  if (!display || !*display) return Error{"no display (DISPLAY is not set)"};
  if (!gtk_init_check(nullptr, nullptr))
    return Error{std::string("cannot open the display ") + display};
  survive_x_errors();
  // With hardware acceleration off nothing is drawn through the GPU; this keeps the web
  // engine from setting up GPU buffer sharing (and a software GL with its threads) anyway.
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);

  auto icons = load_app_icons();
  if (!icons) return Error{icons.error()};
  icons_ = std::move(*icons);

  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", options.web_data_dir.c_str(), "base-cache-directory",
      options.web_cache_dir.c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(data);
  // The context holds the data manager from here on, so this reference is dropped.
  g_object_unref(data);
  // Two small pages that are loaded once: keep no cache of other documents.
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  register_page_scheme(context_);

  for (const auto& cfg : window_configs()) {
    auto w = std::make_unique<GWindow>(*this, cfg);
    w->bridge().set_call_handler([this](PageCall call) {
      // Pre-increment: the first call gets id 1, and each id is used once.
      const auto id = ++next_call_;
      calls_.emplace(id, std::move(call.answer));
      link_.send({{"call", id},
                  {"window", call.window},
                  {"command", call.command},
                  {"args", velmora::json::to_json(call.args)}});
    });
    windows_.emplace(cfg.label, std::move(w));
  }
  return {};
}

gboolean Pages::send_states(gpointer self) {
  auto* p = static_cast<Pages*>(self);
  p->state_source_ = 0;
  // Takes the gathered labels and leaves the set empty, so a later change schedules a fresh send.
  for (const auto& label : std::exchange(p->changed_, {}))
    if (auto it = p->windows_.find(label); it != p->windows_.end())
      p->link_.send({{"state", state_to_json(it->second->state())}});
  return G_SOURCE_REMOVE;
}

void Pages::handle(const Node& msg) {
  if (msg.find("answer")) {
    // An answer whose id is unknown, or already answered, is dropped.
    auto it = calls_.find(int_field(msg, "answer"));
    if (it == calls_.end()) return;
    auto answer = std::move(it->second);
    // Erased before the callback runs, so a callback that starts a new call changes calls_ safely.
    calls_.erase(it);
    if (answer) answer(bool_field(msg, "ok"), text_field(msg, "body"));
    return;
  }
  if (msg.find("emit")) {
    if (auto it = windows_.find(text_field(msg, "emit")); it != windows_.end())
      (void)it->second->emit(text_field(msg, "event"), text_field(msg, "payload"));
    return;
  }
  // A message of none of the three kinds is ignored.
  if (!msg.find("req")) return;
  const auto id = int_field(msg, "req");
  const std::string label = text_field(msg, "window");
  auto it = windows_.find(label);
  if (it == windows_.end()) return reply(id, Error{"there is no window " + label});
  call(*it->second, id, text_field(msg, "op"), msg);
}

void Pages::call(GWindow& w, std::int64_t id, const std::string& op, const Node& msg) {
  const std::string what = "window " + w.label() + ": " + op;
  // These capture by reference and are used only before call() returns; `later` runs from the
  // engine's callbacks after that, so it captures `this` and `id` by value.
  auto answer = [&](Status st) { reply(id, std::move(st), what); };
  auto value = [&](nlohmann::json v) {
    if (id != kNoAnswer) link_.send({{"reply", id}, {"value", std::move(v)}});
  };
  auto later = [this, id](Expected<std::string> r, bool binary) {
    if (!r) return link_.send({{"reply", id}, {"error", r.error()}});
    // A snapshot is a binary PNG, so it is sent as base64 text; a script's result is already JSON
    // text and goes as a string.
    return link_.send(
        {{"reply", id}, {"value", binary ? velmora::base64_encode(*r) : std::move(*r)}});
  };
  if (op == "visible") {
    auto v = w.is_visible();
    return v ? value(*v) : answer(Error{v.error()});
  }
  if (op == "show") {
    // The user time is set before the show or focus it goes with.
    w.set_user_time(std::uint32_t(int_field(msg, "time")));
    return answer(w.show());
  }
  if (op == "hide") return answer(w.hide());
  if (op == "unminimize") return answer(w.unminimize());
  if (op == "minimize") {
    w.minimize();
    return answer({});
  }
  if (op == "focus") {
    w.set_user_time(std::uint32_t(int_field(msg, "time")));
    return answer(w.set_focus());
  }
  if (op == "size")
    return answer(w.set_size(std::uint32_t(int_field(msg, "width")),
                             std::uint32_t(int_field(msg, "height"))));
  if (op == "position")
    return answer(
        w.set_position(std::int32_t(int_field(msg, "x")), std::int32_t(int_field(msg, "y"))));
  if (op == "scale") {
    auto v = w.scale_factor();
    return v ? value(*v) : answer(Error{v.error()});
  }
  if (op == "state") return value(state_to_json(w.state()));
  if (op == "snapshot")
    return take_snapshot(&w, [later](Expected<std::string> r) { later(std::move(r), true); });
  if (op == "script")
    return run_page_script(&w, text_field(msg, "body"),
                           [later](Expected<std::string> r) { later(std::move(r), false); });
  // An op matched by none of the branches above is answered with an error.
  answer(Error{"the page host has no call " + op});
}

}  // namespace

int run_page_host(const PageHostOptions& options) {
  // The tray icon's rectangle and placing windows by position need X11 (XWayland will do).
  gdk_set_allowed_backends("x11");
  // The windows are the program's: the window system knows them by its name.
  g_set_prgname("tunedock");
  PageLink link(options.link_fd);
  // Logging goes over the link before the windows are made, so a failure to make them reaches the
  // program's log.
  velmora::log::install({link_log_sink(link)}, spdlog::level::debug);
  route_glib_log();

  Pages pages(link);
  if (auto st = pages.open(options); !st) {
    lg()->error("the windows cannot be made: {}", st.error());
    // Uninstalled before `link` goes out of scope, since the sink refers to it.
    velmora::log::uninstall();
    return 1;
  }
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  // Watched only once the windows exist, so every request finds its window; a hang-up ends the
  // loop.
  link.watch([&](const Node& msg) { pages.handle(msg); }, [&] { g_main_loop_quit(loop); });
  // Sent once the host can handle messages.
  link.send({{"ready", true}});
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  velmora::log::uninstall();
  return 0;
}

}  // namespace tunedock::shell::gtk
