#pragma once
// The page's whole surface, declared once. Every call a page may make over the bridge: its
// name, the keys of its arguments with their types, what it answers, who runs it, and the
// windows whose pages may make it; and every event the program sends to a page, with its
// payload's type. Everything else that names a command or an event is made from these lists:
//   - the dispatcher's table (app/commands/dispatcher.cpp), which fails to compile when a
//     command the program runs has no handler of its kind;
//   - the keys each call accepts, read by one reader (shell/page_args.*) for the program's
//     commands and the page host's own calls alike;
//   - the page gate's grants (shell/web/gate.cpp), whose answer, the call's declaration,
//     goes with the call to the dispatcher and the reader;
//   - the names of the events the program sends (app/tray_windows/events.hpp);
//   - the page's command names and argument types, its one wrapper per command, its event
//     names and payload types (frontend/src/shared/commands.ts and calls.ts), and the
//     tables in docs/bridge.md, written by tools/commands/command_surface.cpp; the unit
//     tier fails when any of them no longer matches these lists.
// Adding a command touches its line here, its handler (and its line in the dispatcher's
// table), and `build/tools/command-surface --write .`.

#include <array>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <string_view>

#include "shell/shell.hpp"

namespace tunedock::shell {

enum class ArgType {
  Text,
  Boolean,
  Number,   // any JSON number, read as a 64-bit float
  Float32,  // any JSON number, narrowed to the nearest 32-bit float
  Control,  // an engine control (`{"type": "seekTo", "positionMs": …}`)
  Settings,
  EventName,       // text naming an event
  ListenerNumber,  // an integer
};

struct Arg {
  std::string_view key;
  ArgType type = ArgType::Text;
};

// A command's arguments, in the order its handler reads them. A list longer than the
// room here does not compile (the throw is not a constant expression).
class ArgList {
 public:
  static constexpr std::size_t kRoom = 2;

  constexpr ArgList() = default;
  constexpr ArgList(std::initializer_list<Arg> args) {
    for (const Arg& a : args) {
      if (size_ == kRoom) throw "a command takes more arguments than ArgList::kRoom";
      items_[size_++] = a;
    }
  }

  constexpr const Arg* begin() const { return items_.data(); }
  constexpr const Arg* end() const { return items_.data() + size_; }
  constexpr std::size_t size() const { return size_; }
  constexpr const Arg* find(std::string_view key) const {
    for (const Arg& a : *this)
      if (a.key == key) return &a;
    return nullptr;
  }

 private:
  std::array<Arg, kRoom> items_{};
  std::size_t size_ = 0;
};

// Who runs a call.
enum class Runs {
  AtOnce,        // the program's dispatcher, on the main thread, answering before it returns
  Waits,         // the program's dispatcher, as a job that answers once the engine or the
                 // audio sessions have (at most 3 s for the engine)
  HostListen,    // the page host itself: starts a listener for an event
  HostUnlisten,  // the page host itself: stops one
};

// The calls that reach the program's dispatcher, from a page or the control channel's
// `invoke`; the page host answers the others itself.
constexpr bool runs_in_program(Runs r) {
  return r == Runs::AtOnce || r == Runs::Waits;
}

// The windows whose pages may make a call.
struct WindowSet {
  bool main = false;
  bool mixer = false;
  constexpr bool allows(std::string_view label) const {
    return (main && label == kMainWindow) || (mixer && label == kMixerWindow);
  }
};
inline constexpr WindowSet kBothWindows{true, true};

struct PageCommand {
  std::string_view name;
  Runs runs;
  WindowSet windows;
  ArgList args;
  // The answer's type as the page names it (frontend/src/shared/types.ts).
  std::string_view answer;
};

inline constexpr PageCommand kPageCommands[] = {
    // The program's own commands.
    {"get_settings", Runs::AtOnce, kBothWindows, {}, "Settings"},
    {"set_settings", Runs::AtOnce, kBothWindows, {{"settings", ArgType::Settings}}, "Settings"},
    {"get_status", Runs::AtOnce, kBothWindows, {}, "AppStatus"},
    {"get_sessions", Runs::Waits, kBothWindows, {}, "MediaTarget[]"},
    {"get_now_playing", Runs::Waits, kBothWindows, {}, "NowPlayingSession[]"},
    {"tunedock",
     Runs::Waits,
     kBothWindows,
     {{"appId", ArgType::Text}, {"control", ArgType::Control}},
     "null"},
    {"dismiss_media", Runs::AtOnce, kBothWindows, {{"appId", ArgType::Text}}, "null"},
    {"get_media_art", Runs::Waits, kBothWindows, {{"artId", ArgType::Text}}, "string | null"},
    {"get_audio_apps", Runs::Waits, kBothWindows, {}, "AudioApp[]"},
    {"set_app_volume",
     Runs::Waits,
     kBothWindows,
     {{"id", ArgType::Text}, {"volume", ArgType::Float32}},
     "null"},
    {"set_app_mute",
     Runs::Waits,
     kBothWindows,
     {{"id", ArgType::Text}, {"muted", ArgType::Boolean}},
     "null"},
    {"fit_mixer", Runs::AtOnce, kBothWindows, {{"height", ArgType::Number}}, "null"},
    {"hide_mixer", Runs::AtOnce, kBothWindows, {}, "null"},
    {"open_settings", Runs::AtOnce, kBothWindows, {}, "null"},
    {"request_accessibility", Runs::AtOnce, kBothWindows, {}, "null"},
    {"set_autostart_enabled", Runs::AtOnce, kBothWindows, {{"on", ArgType::Boolean}}, "null"},
    // The start-with-Windows facility's is-enabled query. Its enable and disable are not
    // offered: the page switches through set_autostart_enabled.
    {"autostart_is_enabled", Runs::AtOnce, kBothWindows, {}, "boolean"},
    // Listening to the program's events; the answer of event_listen is the listener's number.
    {"event_listen", Runs::HostListen, kBothWindows, {{"event", ArgType::EventName}}, "number"},
    {"event_unlisten",
     Runs::HostUnlisten,
     kBothWindows,
     {{"event", ArgType::EventName}, {"listener", ArgType::ListenerNumber}},
     "null"},
};

// The declaration of the call named exactly `name` (byte for byte), or null.
constexpr const PageCommand* find_page_command(std::string_view name) {
  for (const PageCommand& c : kPageCommands)
    if (c.name == name) return &c;
  return nullptr;
}

// Whether any call may be made from the window labelled `label`.
constexpr bool any_page_command_allows(std::string_view label) {
  for (const PageCommand& c : kPageCommands)
    if (c.windows.allows(label)) return true;
  return false;
}

// The events the program sends to its pages: the name a page listens for (event_listen)
// and the payload's type as the page names it (frontend/src/shared/types.ts). The page's
// event names and payload types, and the table of events in docs/bridge.md, are written
// from this list like the commands'; the program names what it sends through page_event(),
// so it sends nothing undeclared. A page may still listen for any name: one declared here
// is what it can expect to hear.
struct PageEvent {
  std::string_view name;
  std::string_view payload;
};

inline constexpr PageEvent kPageEvents[] = {
    // The mixer window was shown.
    {"mixer-shown", "null"},
    // The settings changed other than through the page (the tray menu's switch).
    {"settings-changed", "null"},
    // A media key did something: what, to which app.
    {"media-action", "MediaAction"},
    // Declared for the settings view, which listens for it to read the status again; this
    // back end never sends it.
    {"status-changed", "null"},
};

// The name of the declared event `name`; an event not declared does not compile where the
// result is a constant (the throw is not a constant expression).
constexpr std::string_view page_event(std::string_view name) {
  for (const PageEvent& e : kPageEvents)
    if (e.name == name) return e.name;
  throw "an event the program sends is not declared in kPageEvents";
}

namespace detail {
constexpr bool page_event_names_are_unique() {
  for (std::size_t i = 0; i < std::size(kPageEvents); ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (kPageEvents[i].name == kPageEvents[j].name) return false;
  return true;
}
constexpr bool page_command_names_are_unique() {
  for (const PageCommand& c : kPageCommands)
    if (find_page_command(c.name) != &c) return false;
  return true;
}
}  // namespace detail
static_assert(detail::page_command_names_are_unique(), "a page command is declared twice");
static_assert(detail::page_event_names_are_unique(), "a page event is declared twice");

}  // namespace tunedock::shell
