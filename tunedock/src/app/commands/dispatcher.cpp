#include "app/commands/dispatcher.hpp"

#include <fmt/format.h>

#include <array>
#include <functional>
#include <iterator>
#include <string_view>

#include "app/commands/commands.hpp"
#include "shell/page_commands.hpp"

namespace tunedock::app {

namespace {

using Immediate = void (*)(CommandEnv&, Invocation&);
using Waiting = void (*)(CommandEnv&, Invocation);

// The body of one command the program runs; which kind it takes is its declaration's
// `runs` (shell/page_commands.hpp).
struct Handler {
  std::string_view name;
  Immediate immediate = nullptr;
  Waiting waiting = nullptr;
  constexpr Handler(std::string_view n, Immediate f) : name(n), immediate(f) {}
  constexpr Handler(std::string_view n, Waiting f) : name(n), waiting(f) {}
};

constexpr auto kHandlers = std::to_array<Handler>({
    {"get_settings", commands::get_settings},
    {"set_settings", commands::set_settings},
    {"get_status", commands::get_status},
    {"get_sessions", commands::get_sessions},
    {"get_now_playing", commands::get_now_playing},
    {"tunedock", commands::control},
    {"dismiss_media", commands::dismiss_media},
    {"get_media_art", commands::get_media_art},
    {"get_audio_apps", commands::get_audio_apps},
    {"set_app_volume", commands::set_app_volume},
    {"set_app_mute", commands::set_app_mute},
    {"fit_mixer", commands::fit_mixer},
    {"hide_mixer", commands::hide_mixer},
    {"open_settings", commands::open_settings},
    {"request_accessibility", commands::request_accessibility},
    {"set_autostart_enabled", commands::set_autostart_enabled},
    {"autostart_is_enabled", commands::autostart_is_enabled},
});

constexpr const Handler* handler_of(std::string_view name) {
  for (const Handler& h : kHandlers)
    if (h.name == name) return &h;
  return nullptr;
}

// Every command the program runs has one handler, of the kind its declaration says, and
// every handler runs a command declared so.
constexpr bool handlers_match_their_declarations() {
  std::size_t run_here = 0;
  for (const shell::PageCommand& c : shell::kPageCommands) {
    if (!shell::runs_in_program(c.runs)) continue;
    ++run_here;
    std::size_t found = 0;
    for (const Handler& h : kHandlers) {
      if (h.name != c.name) continue;
      ++found;
      const bool at_once = c.runs == shell::Runs::AtOnce;
      if ((at_once && !h.immediate) || (!at_once && !h.waiting)) return false;
    }
    if (found != 1) return false;
  }
  return run_here == kHandlers.size();
}
static_assert(handlers_match_their_declarations(),
              "each command that shell/page_commands.hpp says the program runs needs exactly one "
              "handler of its kind in kHandlers, and kHandlers may hold nothing else");

// The handler of each declaration, by its place in kPageCommands; null for the calls the
// page host answers. A call carries its declaration, so finding its handler takes no search.
constexpr auto kHandlerOfDeclaration = [] {
  std::array<const Handler*, std::size(shell::kPageCommands)> out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = handler_of(shell::kPageCommands[i].name);
  return out;
}();

const Handler* handler_for(const shell::PageCommand* declared) {
  // Only a declaration from the list has a place in it.
  const std::less<const shell::PageCommand*> before{};
  if (!declared || before(declared, std::begin(shell::kPageCommands)) ||
      !before(declared, std::end(shell::kPageCommands)))
    return nullptr;
  return kHandlerOfDeclaration[static_cast<std::size_t>(declared - shell::kPageCommands)];
}

}  // namespace

bool dispatch_command(CommandEnv& env, Invocation inv) {
  const Handler* h = handler_for(inv.declared);
  if (!h) return false;
  if (h->immediate)
    h->immediate(env, inv);
  else
    h->waiting(env, std::move(inv));
  return true;
}

void handle_invocation(CommandEnv& env, Invocation inv) {
  // A window that no call names is refused whatever it asks for, a known name included.
  if (!shell::any_page_command_allows(inv.window) ||
      (inv.declared && !inv.declared->windows.allows(inv.window))) {
    auto text = fmt::format("Command {} not allowed in window {}", inv.command, inv.window);
    inv.respond(CommandAnswer::error(std::move(text)));
    return;
  }
  auto answer = inv.answer;
  auto name = inv.command;
  if (!dispatch_command(env, std::move(inv)))
    answer(false, fmt::format("Command {} not found", name));
}

}  // namespace tunedock::app
