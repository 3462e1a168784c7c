// The GTK shell as its own window system's side: the control channel's `tray` acts on the
// real tray icon here; `window`, `snapshot` and `script` on the windows and pages of the
// page host.

#include <memory>
#include <string>

#include "shell/gtk/gtk_shell.hpp"
#include "shell/gtk/gtk_shell_impl.hpp"
#include "shell/gtk/gtk_util.hpp"
#include "velmora/base64.hpp"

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
  PageWindow* w = impl_->find(label);
  if (!w) return Error{"there is no window " + std::string(label)};
  return play_window_action(
      *w, action, [&](WindowEvent ev) { return impl_->dispatch(*w, ev); },
      [&] { (void)w->minimize(); });
}

std::optional<WindowState> GtkShell::window_state(std::string_view label) const {
  PageWindow* w = impl_->find(label);
  if (!w) return std::nullopt;
  return w->state();
}

namespace {

using Done = std::function<void(Expected<std::string>)>;

// A page's answer, made in the page host: a text (`binary`: base64 there, bytes here).
void ask_page(PageHost& pages, nlohmann::json req, bool binary, Done done) {
  pages.call_later(std::move(req), [binary, done = std::move(done)](PageHost::Answer got) {
    if (!got) return done(Error{got.error()});
    if (!got->is_string()) return done(Error{"the page host answered what is not a text"});
    if (!binary) return done(std::move(got->str));
    auto bytes = velmora::base64_decode(got->str);
    if (!bytes) return done(Error{"the page host answered what is not base64"});
    done(std::move(*bytes));
  });
}

}  // namespace

void GtkShell::snapshot(std::string_view label, std::function<void(Expected<std::string>)> done) {
  if (!impl_->find(label)) return done(Error{"there is no window " + std::string(label)});
  ask_page(*impl_->pages, {{"op", "snapshot"}, {"window", label}}, true, std::move(done));
}

void GtkShell::run_script(std::string_view label, std::string body,
                          std::function<void(Expected<std::string>)> done) {
  if (!impl_->find(label)) return done(Error{"there is no window " + std::string(label)});
  ask_page(*impl_->pages, {{"op", "script"}, {"window", label}, {"body", std::move(body)}}, false,
           std::move(done));
}

}  // namespace tunedock::shell::gtk
