#include "shell/gtk/gtk_shell.hpp"

#include <cstdlib>
#include <filesystem>

#include "shell/gtk/glib_log.hpp"
#include "shell/gtk/gtk_shell_impl.hpp"
#include "shell/gtk/gtk_util.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/module_entry.hpp"
#include "shell/gtk/page_messages.hpp"
#include "shell/gtk/shell_log.hpp"
#include "shell/gtk/x_errors.hpp"
#include "shell/page_commands.hpp"
#include "shell/window_config.hpp"

namespace tunedock::shell::gtk {

using velmora::Error;
using velmora::Expected;
using velmora::Status;

namespace {

// The shell whose display this process uses; the display's error handlers have no other
// way to reach it.
GtkShell::Impl* display_owner = nullptr;

// The connection to the display is gone (the X server ended, or it closed this client).
// GTK's own handler ends the process at once with code 1, leaving the control socket behind
// and the log without a word: instead the reason is logged, and the exit handler below
// returns, so that Xlib only marks the connection broken and the program stops in order.
int on_display_lost(Display* display) {
  static bool said = false;
  if (!said) {
    said = true;
    lg()->error("lost the connection to the display {}; the program stops",
                display ? DisplayString(display) : "");
  }
  return 0;
}

void on_display_lost_exit(Display*, void*) {
  if (auto* impl = display_owner) {
    {
      std::lock_guard lk(impl->exit_mu);
      if (!impl->exit_code) impl->exit_code = 1;
    }
    g_main_context_wakeup(nullptr);
  }
}

}  // namespace

GtkShell::Impl::~Impl() {
  windows.clear();
  pages.reset();
  for (auto* pb : app_icons) g_object_unref(pb);
}

void GtkShell::Impl::heard(const velmora::json::Node& msg) {
  if (msg.find("event")) {
    PageWindow* w = find(text_field(msg, "window"));
    auto ev = event_named(text_field(msg, "event"));
    if (!w || !ev) return;
    // The page host keeps a window the user closes: the program decides, and a close it
    // does not cancel hides the window, which is never destroyed.
    if (!dispatch(*w, *ev) && *ev == WindowEvent::CloseRequested) (void)w->hide();
    return;
  }
  if (const velmora::json::Node* st = msg.find("state")) {
    if (PageWindow* w = st->is_object() ? find(text_field(*st, "label")) : nullptr)
      w->remember(state_from_json(*st));
    return;
  }
  if (msg.find("call")) {
    PageCall call;
    call.window = text_field(msg, "window");
    call.command = text_field(msg, "command");
    call.declared = find_page_command(call.command);
    if (const velmora::json::Node* args = msg.find("args")) call.args = *args;
    call.answer = [this, alive = std::weak_ptr<int>(alive), id = int_field(msg, "call"),
                   generation = pages->generation()](bool ok, std::string body) {
      // Any thread; the answer goes to the page host that asked, if it still runs.
      post_to_main([this, alive, id, generation, ok, body = std::move(body)] {
        if (alive.lock() && pages && pages->generation() == generation)
          pages->send({{"answer", id}, {"ok", ok}, {"body", body}});
      });
    };
    if (!page_handler) return call.answer(false, "the program is not ready");
    page_handler(std::move(call));
  }
}

Expected<std::unique_ptr<GtkShell>> GtkShell::open(const ShellOptions& options) {
  // The tray icon's rectangle and placing windows by position need X11 (XWayland will do).
  gdk_set_allowed_backends("x11");
  g_set_prgname("tunedock");
  route_glib_log();
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return Error{"no display (DISPLAY is not set)"};
  if (!gtk_init_check(nullptr, nullptr))
    return Error{std::string("cannot open the display ") + display};

  survive_x_errors();
  XSetIOErrorHandler(on_display_lost);
  if (GdkDisplay* gd = gdk_display_get_default(); gd && GDK_IS_X11_DISPLAY(gd))
    XSetIOErrorExitHandler(gdk_x11_display_get_xdisplay(gd), on_display_lost_exit, nullptr);

  auto impl = std::make_unique<Impl>();
  impl->options = options;
  auto icons = load_app_icons();
  if (!icons) return Error{icons.error()};
  impl->app_icons = std::move(*icons);

  // The windows are drawn by the page host, beside the program's own executable.
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return Error{"cannot find the program's own folder: " + ec.message()};
  const auto page_host = exe.parent_path() / kPageHostName;
  if (!std::filesystem::exists(page_host, ec))
    return Error{"the page host " + page_host.string() + " is missing"};
  Impl* raw = impl.get();
  impl->pages = std::make_unique<PageHost>(
      page_host,
      std::vector<std::string>{"--data", options.web_data_dir.string(), "--cache",
                               options.web_cache_dir.string()},
      PageHost::Handlers{
          [raw] {
            for (auto& [_, w] : raw->windows) w->restore();
          },
          [raw](const velmora::json::Node& msg) { raw->heard(msg); },
      });
  for (const auto& cfg : window_configs())
    impl->windows.emplace(cfg.label, std::make_unique<PageWindow>(
                                         cfg.label, *impl->pages,
                                         [raw](const std::string& w, std::string_view e,
                                               std::string_view p) { raw->observe(w, e, p); }));
  impl->pages->start();
  return std::unique_ptr<GtkShell>(new GtkShell(std::move(impl)));
}

GtkShell::GtkShell(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
  display_owner = impl_.get();
}

GtkShell::~GtkShell() {
  if (display_owner == impl_.get()) display_owner = nullptr;
}

Window* GtkShell::window(std::string_view label) {
  return impl_->find(label);
}

Expected<std::vector<Monitor>> GtkShell::monitors() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return Error{"there is no display"};
  std::vector<Monitor> out;
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkMonitor* m = gdk_display_get_monitor(display, i);
    int s = gdk_monitor_get_scale_factor(m);
    GdkRectangle geo{}, work{};
    gdk_monitor_get_geometry(m, &geo);
    gdk_monitor_get_workarea(m, &work);
    out.push_back(Monitor{physical_rect(geo, s), physical_rect(work, s), double(s)});
  }
  return out;
}

std::optional<Monitor> GtkShell::primary_monitor() {
  auto list = monitors();
  if (!list) return std::nullopt;
  for (const auto& m : *list)
    if (m.area.x <= 0 && 0 < m.area.x + m.area.width && m.area.y <= 0 &&
        0 < m.area.y + m.area.height)
      return m;
  return std::nullopt;
}

Expected<std::shared_ptr<CheckItem>> GtkShell::build_tray(const TrayConfig& config,
                                                          const std::string& check_id,
                                                          TrayHandlers handlers) {
  return impl_->tray.build(config, check_id, std::move(handlers), impl_->app_icons);
}

void GtkShell::on_window_event(WindowEventHandler handler) {
  impl_->window_handler = std::move(handler);
}

void GtkShell::post(std::function<void()> task) {
  post_to_main(std::move(task));
}

void GtkShell::exit(int code) {
  {
    std::lock_guard lk(impl_->exit_mu);
    if (!impl_->exit_code) impl_->exit_code = code;
  }
  g_main_context_wakeup(nullptr);
}

int GtkShell::run() {
  for (;;) {
    {
      std::lock_guard lk(impl_->exit_mu);
      if (impl_->exit_code) return *impl_->exit_code;
    }
    g_main_context_iteration(nullptr, TRUE);
  }
}

void GtkShell::on_page_call(PageCallHandler handler) {
  impl_->page_handler = std::move(handler);
}

void GtkShell::set_event_observer(EventObserver observer) {
  std::lock_guard lk(impl_->observer_mu);
  impl_->observer = std::move(observer);
}

}  // namespace tunedock::shell::gtk

extern "C" tunedock::shell::OpenedShell* tunedock_open_gtk_shell(
    const tunedock::shell::ShellOptions* options) {
  using tunedock::shell::OpenedShell;
  auto shell = tunedock::shell::gtk::GtkShell::open(*options);
  if (!shell) return new OpenedShell(velmora::Error{shell.error()});
  return new OpenedShell(std::unique_ptr<tunedock::shell::Shell>(std::move(*shell)));
}
