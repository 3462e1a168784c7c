// The GTK shell as its own window system's side: the control channel's `tray`, `window`,
// `snapshot` and `script` act on the real tray icon, windows and pages.

#include <memory>
#include <string>

#include "shell/gtk/gtk_shell.hpp"
#include "shell/gtk/gtk_shell_impl.hpp"
#include "shell/gtk/gtk_util.hpp"

namespace tunedock::shell::gtk {

using velmora::Error;
using velmora::Expected;
using velmora::Status;

Status GtkShell::deliver_tray_click(std::optional<TrayRect> rect) {
  auto& tray = impl_->tray;
  if (!tray.built()) return Error{"there is no tray icon"};
  TrayEvent ev;
  ev.kind = TrayEvent::Kind::Click;
  ev.button = MouseButton::Left;
  ev.state = ButtonState::Up;
  if (!rect) {
    // Without a system tray the icon has no place on the screen (GTK would report a corner).
    if (!tray.embedded())
      return Error{"there is no system tray to show the icon in, so it has no place; give `rect`"};
    rect = tray.rect();
  }
  if (!rect) return Error{"the tray icon is not shown, so it has no place; give `rect`"};
  ev.rect = *rect;
  tray.dispatch(ev);
  return {};
}

Status GtkShell::deliver_menu_pick(const std::string& item_id) {
  return impl_->tray.pick(item_id);
}

Status GtkShell::deliver_window_action(std::string_view label, WindowAction action) {
  GWindow* w = impl_->find(label);
  if (!w) return Error{"there is no window " + std::string(label)};
  return play_window_action(
      *w, action, [&](WindowEvent ev) { return impl_->dispatch(*w, ev); }, [&] { w->minimize(); });
}

std::optional<WindowState> GtkShell::window_state(std::string_view label) const {
  GWindow* w = impl_->find(label);
  if (!w) return std::nullopt;
  return w->state();
}

namespace {

cairo_status_t append_png(void* out, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(out)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// The answer a web engine call was made for, handed to its callback.
using OwedPtr = std::shared_ptr<GWindow::Owed>;

}  // namespace

void GtkShell::snapshot(std::string_view label, std::function<void(Expected<std::string>)> done) {
  GWindow* w = impl_->find(label);
  if (!w) return done(Error{"there is no window " + std::string(label)});
  if (!w->view()) return done(Error{"the window " + std::string(label) + " is not there"});
  auto owed = w->owe(std::move(done));
  // A hidden window shows nothing on screen; its page is still drawn whole.
  auto region = gtk_widget_get_visible(w->widget()) ? WEBKIT_SNAPSHOT_REGION_VISIBLE
                                                    : WEBKIT_SNAPSHOT_REGION_FULL_DOCUMENT;
  webkit_web_view_get_snapshot(
      w->view(), region, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<OwedPtr> p(static_cast<OwedPtr*>(data));
        GErrorText err;
        cairo_surface_t* surface =
            webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &err.e);
        if (!surface) return (*p)->answer(Error{"no snapshot: " + err.text()});
        std::string png;
        auto st = cairo_surface_write_to_png_stream(surface, append_png, &png);
        cairo_surface_destroy(surface);
        if (st != CAIRO_STATUS_SUCCESS)
          return (*p)->answer(Error{std::string("no snapshot: ") + cairo_status_to_string(st)});
        (*p)->answer(std::move(png));
      },
      new OwedPtr(std::move(owed)));
}

void GtkShell::run_script(std::string_view label, std::string body,
                          std::function<void(Expected<std::string>)> done) {
  GWindow* w = impl_->find(label);
  if (!w) return done(Error{"there is no window " + std::string(label)});
  if (!w->view()) return done(Error{"the window " + std::string(label) + " is not there"});
  auto owed = w->owe(std::move(done));
  webkit_web_view_call_async_javascript_function(
      w->view(), body.c_str(), gssize(body.size()), nullptr, nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<OwedPtr> p(static_cast<OwedPtr*>(data));
        GErrorText err;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(view), result, &err.e);
        if (!value) return (*p)->answer(Error{"the script failed: " + err.text()});
        std::string json = "null";
        if (!jsc_value_is_undefined(value)) {
          char* text = jsc_value_to_json(value, 0);
          if (!text) {
            g_object_unref(value);
            return (*p)->answer(Error{"the script's result cannot be written as JSON"});
          }
          json = text;
          g_free(text);
        }
        g_object_unref(value);
        (*p)->answer(std::move(json));
      },
      new OwedPtr(std::move(owed)));
}

}  // namespace tunedock::shell::gtk
