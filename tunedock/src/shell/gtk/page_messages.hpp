#pragma once
// What the program and its page host (tunedock-pages) say to each other, one JSON object a
// frame (page_frames.hpp):
//
//   program → page host
//     {"req": id, "op": …, "window": label, …}     a call on a window, answered once;
//                                                  id 0 (kNoAnswer): a change not answered
//     {"emit": label, "event": name, "payload": json-text}   an event for a page
//     {"answer": id, "ok": bool, "body": text}     the answer to a page's call
//   page host → program
//     {"reply": id, "value": …} | {"reply": id, "error": text}
//     {"ready": true}                              its windows are made
//     {"event": name, "window": label}             a window event (WindowEvent)
//     {"state": {…}}                               a window's state after it changed
//     {"call": id, "window": label, "command": name, "args": …}   a page's call
//     {"log": level, "target": name, "text": text}
//
// The ops of "req": visible, show {time}, hide, unminimize, minimize, focus {time},
// size {width, height}, position {x, y}, scale, state, snapshot, script {body}.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "shell/shell.hpp"
#include "velmora/json_reader.hpp"

namespace tunedock::shell::gtk {

nlohmann::json state_to_json(const WindowState& st);
WindowState state_from_json(const velmora::json::Node& n);

// The id of a call on a window that wants no answer (a change; the page host logs a failure).
inline constexpr std::int64_t kNoAnswer = 0;
inline nlohmann::json with_no_answer(nlohmann::json req) {
  req["req"] = kNoAnswer;
  return req;
}

std::optional<WindowEvent> event_named(std::string_view name);
const char* event_name(WindowEvent ev);

// Fields of a message read leniently: a missing or mistyped field gives the fallback.
std::string text_field(const velmora::json::Node& n, std::string_view key);
std::int64_t int_field(const velmora::json::Node& n, std::string_view key,
                       std::int64_t fallback = 0);
double number_field(const velmora::json::Node& n, std::string_view key, double fallback = 0);
bool bool_field(const velmora::json::Node& n, std::string_view key, bool fallback = false);

}  // namespace tunedock::shell::gtk
