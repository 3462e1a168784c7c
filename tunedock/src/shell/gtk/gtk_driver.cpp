// The GTK shell as its own window system's side: the control channel's `tray`, `window`,
// `snapshot` and `script` act on the real tray icon, windows and pages.

#include <memory>

#include "shell/gtk/gtk_shell.hpp"
#include "shell/gtk/gtk_shell_impl.hpp"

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

void GtkShell::snapshot(std::string_view label, std::function<void(Expected<std::string>)> done) {
  GWindow* w = impl_->find(label);
  if (!w) return done(Error{"there is no window " + std::string(label)});
  w->snapshot(std::move(done));
}

void GtkShell::run_script(std::string_view label, std::string body,
                          std::function<void(Expected<std::string>)> done) {
  GWindow* w = impl_->find(label);
  if (!w) return done(Error{"there is no window " + std::string(label)});
  w->run_script(std::move(body), std::move(done));
}

}  // namespace tunedock::shell::gtk
