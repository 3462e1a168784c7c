#pragma once
// The bodies of the commands the program runs, for the dispatcher. Each answers its call
// once. The keys each takes, and their types, are its declaration's
// (shell/page_commands.hpp).

#include <optional>

#include "app/commands/command_args.hpp"
#include "app/commands/dispatcher.hpp"
#include "shell/page_commands.hpp"

namespace tunedock::app::commands {

constexpr const char* kNotReady = "the program is still starting";

// Opens the arguments with the keys the declaration the call carries names; on a refusal
// answers it and gives nullopt.
inline std::optional<CommandArgs> open_args(Invocation& inv) {
  // Only a declared command reaches its handler.
  auto a = CommandArgs::open(inv.declared->name, inv.args, inv.declared->args);
  if (!a) {
    inv.respond(CommandAnswer::error(a.error()));
    return std::nullopt;
  }
  return *a;
}

// Answers a refused argument; true when it did.
template <class T>
bool refused(Invocation& inv, const velmora::Expected<T>& v) {
  if (v) return false;
  inv.respond(CommandAnswer::error(v.error()));
  return true;
}

// Immediate: run on the calling (main) thread.
void get_settings(CommandEnv& env, Invocation& inv);
void set_settings(CommandEnv& env, Invocation& inv);
void get_status(CommandEnv& env, Invocation& inv);
void dismiss_media(CommandEnv& env, Invocation& inv);
void fit_mixer(CommandEnv& env, Invocation& inv);
void hide_mixer(CommandEnv& env, Invocation& inv);
void open_settings(CommandEnv& env, Invocation& inv);
void request_accessibility(CommandEnv& env, Invocation& inv);
void set_autostart_enabled(CommandEnv& env, Invocation& inv);
// The start-with-Windows facility's is-enabled query: answers true or false.
void autostart_is_enabled(CommandEnv& env, Invocation& inv);

// Waiting: run as jobs on the blocking pool; they use nothing of `env` but copies.
void get_sessions(CommandEnv& env, Invocation inv);
void get_now_playing(CommandEnv& env, Invocation inv);
void control(CommandEnv& env, Invocation inv);
void get_media_art(CommandEnv& env, Invocation inv);
void get_audio_apps(CommandEnv& env, Invocation inv);
void set_app_volume(CommandEnv& env, Invocation inv);
void set_app_mute(CommandEnv& env, Invocation inv);

}  // namespace tunedock::app::commands
