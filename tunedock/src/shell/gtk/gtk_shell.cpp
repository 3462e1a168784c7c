#include "shell/gtk/gtk_shell.hpp"

#include <cstdlib>

#include "shell/gtk/glib_log.hpp"
#include "shell/gtk/gtk_shell_impl.hpp"
#include "shell/gtk/gtk_util.hpp"
#include "shell/gtk/icon_images.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/module_entry.hpp"
#include "shell/gtk/page_scheme.hpp"
#include "shell/gtk/shell_log.hpp"
#include "shell/gtk/x_errors.hpp"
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
  for (auto* pb : app_icons) g_object_unref(pb);
  if (web_context) g_object_unref(web_context);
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

  // With hardware acceleration off nothing is drawn through the GPU; this keeps the web
  // engine from setting up GPU buffer sharing (and a software GL with its threads) anyway.
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);

  auto impl = std::make_unique<Impl>();
  impl->options = options;
  for (const auto& img : app_icon_images()) {
    GInputStream* in =
        g_memory_input_stream_new_from_data(img.png.data(), gssize(img.png.size()), nullptr);
    GErrorText err;
    GdkPixbuf* pb = gdk_pixbuf_new_from_stream(in, nullptr, &err.e);
    g_object_unref(in);
    if (!pb) return Error{"the program's icon cannot be read: " + err.text()};
    impl->app_icons.push_back(pb);
  }
  GList* defaults = nullptr;
  for (auto* pb : impl->app_icons) defaults = g_list_append(defaults, pb);
  gtk_window_set_default_icon_list(defaults);
  g_list_free(defaults);

  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", options.web_data_dir.c_str(), "base-cache-directory",
      options.web_cache_dir.c_str(), nullptr);
  impl->web_context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  // Two small pages that are loaded once: keep no cache of other documents.
  webkit_web_context_set_cache_model(impl->web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  register_page_scheme(impl->web_context);

  for (const auto& cfg : window_configs())
    impl->windows.emplace(cfg.label, std::make_unique<GWindow>(*impl, cfg));
  return std::unique_ptr<GtkShell>(new GtkShell(std::move(impl)));
}

GtkShell::GtkShell(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
  display_owner = impl_.get();
  for (auto& [_, w] : impl_->windows)
    w->bridge().set_call_handler([this](PageCall call) {
      if (impl_->page_handler) return impl_->page_handler(std::move(call));
      call.answer(false, "the program is not ready");
    });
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
