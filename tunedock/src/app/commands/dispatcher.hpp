#pragma once
// The front end's command bridge: the commands that shell/page_commands.hpp says the
// program runs (its sixteen and the start-with-Windows query), each with a JSON arguments
// object and one answer, a compact JSON value or an error text. Immediate commands run
// and answer inside the call (on the main thread); the ones that wait for the engine or
// the audio sessions answer later from the blocking pool.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "app/commands/audio_apps.hpp"
#include "app/commands/blocking_pool.hpp"
#include "app/tray_windows/app_state.hpp"
#include "autostart/autostart.hpp"
#include "shell/shell.hpp"
#include "velmora/json_reader.hpp"

namespace tunedock::app {

inline constexpr std::chrono::milliseconds kReplyTimeout{3000};
// How much longer a control the engine has already taken may take to give its result
// (its own calls are limited to a few seconds each): past it, only a stuck engine.
inline constexpr std::chrono::milliseconds kTakenControlWait{30000};
inline constexpr const char* kEngineStopped = "engine stopped";
inline constexpr const char* kNoReply = "media sessions did not respond";

struct CommandAnswer {
  bool ok = true;
  std::string body;  // compact JSON when ok, else the error text
  static CommandAnswer value(std::string json) { return {true, std::move(json)}; }
  static CommandAnswer error(std::string text) { return {false, std::move(text)}; }
  bool operator==(const CommandAnswer&) const = default;
};

// A call as the page bridge or the control channel hands it over, answered with a
// CommandAnswer. Its declaration comes with it: the window check, the dispatch and the
// argument reader all read that, none looks the name up again.
struct Invocation : shell::PageCall {
  void respond(CommandAnswer a) const { answer(a.ok, std::move(a.body)); }
};

struct CommandEnv {
  App& app;
  BlockingPool& pool;
  std::shared_ptr<AudioApps> audio;
  autostart::Environment autostart;
  std::chrono::milliseconds reply_timeout = kReplyTimeout;
};

// Takes the call when its declaration is one of the program's commands and answers it
// exactly once; false otherwise (no declaration, or a call the page host answers), with
// nothing answered.
bool dispatch_command(CommandEnv& env, Invocation inv);

// The bridge's entry, called on the main thread (immediate commands run inside it and
// touch the windows and the managed state): refuses calls from a window the command's
// declaration does not name ("Command {} not allowed in window {}"; from a window no call
// names, whatever the name), dispatches, and answers "Command {} not found" for other
// names.
void handle_invocation(CommandEnv& env, Invocation inv);

}  // namespace tunedock::app
