#include "app/commands/dispatcher.hpp"

#include <fmt/format.h>

#include <array>
#include <string_view>

#include "app/commands/command_args.hpp"
#include "app/commands/commands.hpp"
#include "shell/shell.hpp"

namespace tunedock::app {

namespace {

using Immediate = void (*)(CommandEnv&, Invocation&);
using Waiting = void (*)(CommandEnv&, Invocation);

struct Entry {
  std::string_view name;
  Immediate immediate;
  Waiting waiting;
};

constexpr std::array<Entry, 16> kCommands{{
    {"get_settings", commands::get_settings, nullptr},
    {"set_settings", commands::set_settings, nullptr},
    {"get_status", commands::get_status, nullptr},
    {"get_sessions", nullptr, commands::get_sessions},
    {"get_now_playing", nullptr, commands::get_now_playing},
    {"tunedock", nullptr, commands::control},
    {"dismiss_media", commands::dismiss_media, nullptr},
    {"get_media_art", nullptr, commands::get_media_art},
    {"get_audio_apps", nullptr, commands::get_audio_apps},
    {"set_app_volume", nullptr, commands::set_app_volume},
    {"set_app_mute", nullptr, commands::set_app_mute},
    {"fit_mixer", commands::fit_mixer, nullptr},
    {"hide_mixer", commands::hide_mixer, nullptr},
    {"open_settings", commands::open_settings, nullptr},
    {"request_accessibility", commands::request_accessibility, nullptr},
    {"set_autostart_enabled", commands::set_autostart_enabled, nullptr},
}};

}  // namespace

bool dispatch_command(CommandEnv& env, Invocation inv) {
  for (const auto& e : kCommands) {
    if (e.name != inv.command) continue;
    if (e.immediate)
      e.immediate(env, inv);
    else
      e.waiting(env, std::move(inv));
    return true;
  }
  return false;
}

void handle_invocation(CommandEnv& env, Invocation inv) {
  if (inv.window != shell::kMainWindow && inv.window != shell::kMixerWindow) {
    auto text = fmt::format("Command {} not allowed in window {}", inv.command, inv.window);
    inv.respond(CommandAnswer::error(std::move(text)));
    return;
  }
  if (inv.command == kAutostartIsEnabled) {
    auto args = CommandArgs::open(inv.command, inv.args, {});
    if (!args) return inv.respond(CommandAnswer::error(args.error()));
    auto on = autostart::is_enabled(env.autostart);
    if (!on) return inv.respond(CommandAnswer::error(on.error()));
    return inv.respond(CommandAnswer::value(*on ? "true" : "false"));
  }
  auto respond = inv.respond;
  auto name = inv.command;
  if (!dispatch_command(env, std::move(inv)))
    respond(CommandAnswer::error(fmt::format("Command {} not found", name)));
}

}  // namespace tunedock::app
