/*
 * Wires the tray icon, its menu and window events to the app. A left-button release on the icon
 * toggles the mixer. The menu turns the hook on or off, opens the settings window or exits.
 * Closing any window only hides it. The mixer's state lives in app.mixer: on_window_event records
 * hidden_at when the mixer loses focus, and on_tray_event checks it through reopen_guard_blocks.
 * place_mixer sizes the mixer from the content height the page reported and the icon rectangle the
 * click stored.
 */
#include "app/tray_windows/tray_window.hpp"

#include "app/tray_windows/events.hpp"
#include "app/tray_windows/mixer_placement.hpp"
#include "shell/identity.hpp"
#include "velmora/log.hpp"

namespace tunedock::app {

namespace {
// Made once on first call and shared by every handler in this file.
const velmora::log::Logger& lg() {
  static const auto l = velmora::log::target("tunedock_lib");
  return l;
}
}  // namespace

shell::TrayConfig tray_config(bool enabled) {
  using K = shell::MenuItem::Kind;
  shell::TrayConfig c;
  c.id = kTrayId;
  c.tooltip = kProductName;
  c.menu = {
      {K::Check, kMenuEnabled, "Enabled", enabled},
      {K::Item, kMenuSettings, "Settings\u2026", false},
      {K::Separator, "", "", false},
      {K::Item, kMenuQuit, "Quit", false},
  };
  // Keeps the menu off the left click, which on_tray_event uses to toggle the mixer.
  c.menu_on_left_click = false;
  return c;
}

bool reopen_guard_blocks(const std::optional<Mixer::Clock::time_point>& hidden_at,
                         Mixer::Clock::time_point now) {
  if (!hidden_at) return false;
  // Example: hidden at t and clicked at t+200 ms gives 200 ms, under 300 ms, so the click is
  // blocked; a clock reading before t counts as zero, which also blocks.
  auto passed = now > *hidden_at ? now - *hidden_at : Mixer::Clock::duration::zero();
  return passed < kMixerReopenGuard;
}

void on_tray_event(App& app, const shell::TrayEvent& ev) {
  // Only the release of the left button counts, so a click toggles once rather than on both press
  // and release.
  if (ev.kind != shell::TrayEvent::Kind::Click || ev.button != shell::MouseButton::Left ||
      ev.state != shell::ButtonState::Up)
    return;
  auto* mixer = app.shell.window(shell::kMixerWindow);
  if (!mixer) return;
  auto visible = mixer->is_visible();
  // A failed visibility query counts as hidden, so the click goes on to open the mixer.
  if (visible.ok() && *visible) {
    (void)mixer->hide();
    return;
  }
  if (reopen_guard_blocks(app.mixer.hidden_at.get(), app.now())) return;
  // Stored before placing, since place_mixer reads the rectangle from app.mixer rather than from
  // the event.
  app.mixer.tray_rect.set(ev.rect);
  place_mixer(app, *mixer);
  (void)mixer->show();
  (void)mixer->set_focus();
  emit_to_windows(app.shell, kEventMixerShown, "null");
}

void on_tray_menu_event(App& app, std::string_view item_id) {
  if (item_id == kMenuQuit) {
    lg()->info("\"Quit\" chosen in the tray menu");
    app.shell.exit(0);
    return;
  }
  if (item_id == kMenuSettings) {
    show_main_window(app);
    return;
  }
  if (item_id != kMenuEnabled || !app.state) return;

  auto& st = *app.state;
  // The current state comes from the running hook's flag, not from the stored settings; with no
  // hook flags it counts as off, so the click turns it on.
  bool was_enabled = st.hook_flags && st.hook_flags->enabled.load(std::memory_order_relaxed);
  settings::Settings next = st.settings ? st.settings->get() : settings::Settings{};
  next.enabled = !was_enabled;
  lg()->info("\"Enabled\" turned {} in the tray menu", next.enabled ? "on" : "off");
  auto applied = settings::apply_settings(next, st.settings_targets());
  if (!applied) {
    lg()->error("saving settings failed: {}", applied.error());
    // The menu already flipped the mark; nothing else changed, so put it back to what
    // the settings still say rather than show a switch that is not in effect.
    if (st.enabled_item && st.settings)
      (void)st.enabled_item->set_checked(st.settings->get().enabled);
  }
  // Sent whether or not saving succeeded.
  emit_to_windows(app.shell, kEventSettingsChanged, "null");
}

bool on_window_event(App& app, shell::Window& window, shell::WindowEvent ev) {
  switch (ev) {
    case shell::WindowEvent::CloseRequested:
      (void)window.hide();
      // True cancels the close, so every window only hides and can be shown again.
      return true;
    case shell::WindowEvent::FocusLost:
      if (window.label() == shell::kMixerWindow) {
        (void)window.hide();
        // This time is what reopen_guard_blocks compares against when the next tray click arrives.
        app.mixer.hidden_at.set(app.now());
      }
      return false;
    case shell::WindowEvent::Focused:
      return false;
    case shell::WindowEvent::PageReady:
      // A fresh page in a shown mixer polls once it hears that it is shown.
      if (window.label() == shell::kMixerWindow) (void)window.emit(kEventMixerShown, "null");
      return false;
  }
  return false;
}

void on_second_instance(App& app) {
  show_main_window(app);
}

void place_mixer(App& app, shell::Window& mixer) {
  auto height = app.mixer.content_height.get();
  // Nothing moves until the page has reported its height and a click has stored the icon's
  // rectangle; until then the window stays where it was.
  if (!height) return;
  auto icon = app.mixer.tray_rect.get();
  if (!icon) return;

  std::optional<std::vector<shell::Monitor>> monitors;
  if (auto list = app.shell.monitors(); list.ok()) monitors = std::move(*list);
  // The primary monitor is asked for only when the icon's own monitor is not found.
  auto monitor = monitor_for_icon(*icon, monitors, std::nullopt);
  if (!monitor) monitor = app.shell.primary_monitor();
  if (!monitor) return;

  auto p = place_mixer_on(*icon, *height, *monitor);
  lg()->info("{}", describe_placement(*icon, p));
  (void)mixer.set_size(p.pwidth, p.pheight);
  (void)mixer.set_position(p.px, p.py);
  // Moving to a monitor of another scale can make the window system rescale it.
  (void)mixer.set_size(p.pwidth, p.pheight);
}

void hide_mixer_window(App& app) {
  if (auto* w = app.shell.window(shell::kMixerWindow)) (void)w->hide();
}

void show_main_window(App& app) {
  auto* w = app.shell.window(shell::kMainWindow);
  if (!w) return;
  (void)w->unminimize();
  (void)w->show();
  (void)w->set_focus();
}

void attach_window_handler(App& app) {
  // The handler keeps a reference to app, which must outlive the shell's use of it.
  app.shell.on_window_event(
      [&app](shell::Window& w, shell::WindowEvent ev) { return on_window_event(app, w, ev); });
}

velmora::Expected<std::shared_ptr<shell::CheckItem>> build_tray(App& app, bool enabled) {
  shell::TrayHandlers h;
  // Both handlers hold app by reference, so app must outlive the tray.
  h.on_icon = [&app](const shell::TrayEvent& ev) { on_tray_event(app, ev); };
  h.on_menu = [&app](const std::string& id) { on_tray_menu_event(app, id); };
  return app.shell.build_tray(tray_config(enabled), kMenuEnabled, std::move(h));
}

}  // namespace tunedock::app
