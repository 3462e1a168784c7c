// The commands that answer at once, on the main thread.

#include "app/commands/answer_json.hpp"
#include "app/commands/command_args.hpp"
#include "app/commands/commands.hpp"
#include "app/tray_windows/tray_window.hpp"

namespace tunedock::app::commands {

namespace {

// Commands with nothing to return still answer once, with the JSON text null.
void answer_null(Invocation& inv) {
  inv.respond(CommandAnswer::value("null"));
}

}  // namespace

void get_settings(CommandEnv& env, Invocation& inv) {
  if (!open_args(inv)) return;
  // Arguments are checked before the state, so a malformed call is refused even during startup; a
  // null state means startup has not finished.
  auto st = env.app.state;
  if (!st) return inv.respond(CommandAnswer::error(kNotReady));
  // Answers with the current snapshot's value, in the same form that set_settings returns.
  inv.respond(CommandAnswer::value(settings::respond_settings(st->settings->snapshot()->value)));
}

void set_settings(CommandEnv& env, Invocation& inv) {
  auto a = open_args(inv);
  if (!a) return;
  auto s = a->settings("settings");
  if (refused(inv, s)) return;
  auto st = env.app.state;
  if (!st) return inv.respond(CommandAnswer::error(kNotReady));
  // The caller has the answer, so no settings-changed goes out.
  auto applied = settings::apply_settings(std::move(*s), st->settings_targets());
  // On success, the answer is built from what apply_settings returned, not from the request as
  // sent.
  if (!applied) return inv.respond(CommandAnswer::error(applied.error()));
  inv.respond(CommandAnswer::value(settings::respond_settings(*applied)));
}

void get_status(CommandEnv& env, Invocation& inv) {
  if (!open_args(inv)) return;
  auto st = env.app.state;
  if (!st) return inv.respond(CommandAnswer::error(kNotReady));
  // Only the hook error is read from the state; the rest of the status record is fixed.
  inv.respond(CommandAnswer::value(answer_text(app_status_json({st->hook_error.get()}))));
}

void dismiss_media(CommandEnv& env, Invocation& inv) {
  auto a = open_args(inv);
  if (!a) return;
  auto app_id = a->string("appId");
  if (refused(inv, app_id)) return;
  auto st = env.app.state;
  if (!st) return inv.respond(CommandAnswer::error(kNotReady));
  // Queued without a reply channel: nothing here waits for a busy engine.
  if (!st->send_to_engine(engine::msg::Dismiss{*app_id}))
    return inv.respond(CommandAnswer::error(kEngineStopped));
  answer_null(inv);
}

void fit_mixer(CommandEnv& env, Invocation& inv) {
  auto a = open_args(inv);
  if (!a) return;
  auto height = a->f64("height");
  if (refused(inv, height)) return;
  // The height is stored whether or not the mixer window exists; the window is placed only if it
  // does.
  env.app.mixer.content_height.set(*height);
  if (auto* w = env.app.shell.window(shell::kMixerWindow)) place_mixer(env.app, *w);
  answer_null(inv);
}

void hide_mixer(CommandEnv& env, Invocation& inv) {
  // Extra or malformed arguments refuse the call before the mixer is touched.
  if (!open_args(inv)) return;
  hide_mixer_window(env.app);
  answer_null(inv);
}

void open_settings(CommandEnv& env, Invocation& inv) {
  if (!open_args(inv)) return;
  hide_mixer_window(env.app);
  show_main_window(env.app);
  answer_null(inv);
}

// This command does nothing beyond checking its arguments, then answers null.
void request_accessibility(CommandEnv&, Invocation& inv) {
  if (!open_args(inv)) return;
  answer_null(inv);
}

void set_autostart_enabled(CommandEnv& env, Invocation& inv) {
  auto a = open_args(inv);
  if (!a) return;
  auto on = a->boolean("on");
  if (refused(inv, on)) return;
  // Either way, the answer is null unless the autostart call fails, in which case its error text
  // is the answer.
  auto st = *on ? autostart::enable_autostart(env.autostart)
                : autostart::disable_autostart(env.autostart);
  if (!st) return inv.respond(CommandAnswer::error(st.error()));
  answer_null(inv);
}

void autostart_is_enabled(CommandEnv& env, Invocation& inv) {
  if (!open_args(inv)) return;
  auto on = autostart::is_enabled(env.autostart);
  if (!on) return inv.respond(CommandAnswer::error(on.error()));
  // The answer is the bare JSON literal true or false.
  inv.respond(CommandAnswer::value(*on ? "true" : "false"));
}

}  // namespace tunedock::app::commands
