// Writes, or checks, what the page and the docs say of the calls a page may make and the
// events it hears, from their one declaration (tunedock/src/shell/page_commands.hpp), and
// the page's copy of the number settings' limits, from theirs
// (tunedock/src/settings/settings.hpp):
//   - frontend/src/shared/commands.ts, the page's command names, argument types and
//     answer types, and its event names and payload types. It is kept in the repository
//     rather than made by the C++ build, because the page is type-checked, tested and built
//     before (and without) that build; so are
//   - frontend/src/shared/calls.ts, the page's one wrapper per command the program runs;
//   - frontend/src/settings/limits.ts, the range of each number setting;
//   - the tables of calls and of events in docs/bridge.md, each between its two marker
//     lines.
//
//   command-surface --check ROOT   exit 1, naming the first differing line, when any of
//                                  them no longer matches its declaration (a unit test)
//   command-surface --write ROOT   writes them

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "settings/settings.hpp"
#include "shell/page_commands.hpp"

namespace fs = std::filesystem;
using tunedock::shell::ArgType;
using tunedock::shell::kPageCommands;
using tunedock::shell::kPageEvents;
using tunedock::shell::PageCommand;
using tunedock::shell::PageEvent;
using tunedock::shell::Runs;

namespace {

constexpr std::string_view kTsFile = "frontend/src/shared/commands.ts";
constexpr std::string_view kCallsFile = "frontend/src/shared/calls.ts";
constexpr std::string_view kLimitsFile = "frontend/src/settings/limits.ts";
constexpr std::string_view kDocsFile = "docs/bridge.md";
// The docs' written tables: each between its begin line and the end line after it.
constexpr std::string_view kDocsCallsBegin =
    "<!-- The table below is written by build/tools/command-surface from "
    "tunedock/src/shell/page_commands.hpp: change it there, then run "
    "`build/tools/command-surface --write .` -->";
constexpr std::string_view kDocsEventsBegin =
    "<!-- The table of events below is written by build/tools/command-surface from "
    "tunedock/src/shell/page_commands.hpp: change it there, then run "
    "`build/tools/command-surface --write .` -->";
constexpr std::string_view kDocsEnd = "<!-- End of the written table. -->";

std::string_view ts_type(ArgType t) {
  switch (t) {
    case ArgType::Text:
    case ArgType::EventName:
      return "string";
    case ArgType::Boolean:
      return "boolean";
    case ArgType::Number:
    case ArgType::Float32:
    case ArgType::ListenerNumber:
      return "number";
    case ArgType::Control:
      return "Control";
    case ArgType::Settings:
      return "Settings";
  }
  return "unknown";
}

std::string_view docs_type(ArgType t) {
  switch (t) {
    case ArgType::Text:
      return "text";
    case ArgType::Boolean:
      return "boolean";
    case ArgType::Number:
      return "number";
    case ArgType::Float32:
      return "number, read as a 32-bit float";
    case ArgType::Control:
      return "a `Control` object";
    case ArgType::Settings:
      return "a `Settings` object";
    case ArgType::EventName:
      return "an event name";
    case ArgType::ListenerNumber:
      return "a listener number (integer)";
  }
  return "?";
}

std::string_view ts_runs(Runs r) {
  switch (r) {
    case Runs::AtOnce:
      return "atOnce";
    case Runs::Waits:
      return "waits";
    case Runs::HostListen:
      return "hostListen";
    case Runs::HostUnlisten:
      return "hostUnlisten";
  }
  return "?";
}

std::string_view docs_runs(Runs r) {
  switch (r) {
    case Runs::AtOnce:
      return "at once";
    case Runs::Waits:
      return "later";
    case Runs::HostListen:
    case Runs::HostUnlisten:
      return "by the page host";
  }
  return "?";
}

// The page's record types a TypeScript type text names (words that begin in upper case).
void add_records(std::string_view type, std::set<std::string>& out) {
  for (std::size_t i = 0; i < type.size();) {
    if (!std::isupper(static_cast<unsigned char>(type[i]))) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < type.size() && std::isalnum(static_cast<unsigned char>(type[j]))) ++j;
    out.emplace(type.substr(i, j - i));
    i = j;
  }
}

std::string render_ts() {
  std::set<std::string> records;
  for (const PageCommand& c : kPageCommands) {
    add_records(c.answer, records);
    for (const auto& a : c.args) add_records(ts_type(a.type), records);
  }
  for (const PageEvent& e : kPageEvents) add_records(e.payload, records);
  std::ostringstream o;
  o << "// The calls a page may make and the events it hears, written by\n"
       "// tools/commands/command_surface.cpp from their one declaration,\n"
       "// tunedock/src/shell/page_commands.hpp. Do not edit: change the declaration and run\n"
       "// `build/tools/command-surface --write .` (the unit tier fails while the two differ).\n";
  o << "import type {";
  const char* sep = " ";
  for (const auto& r : records) {
    o << sep << r;
    sep = ", ";
  }
  o << " } from './types'\n\n";

  o << "/** The arguments object of each call: exactly these keys (the host refuses others). */\n"
       "export interface CommandArgs {\n";
  for (const PageCommand& c : kPageCommands) {
    o << "  " << c.name << ": ";
    if (c.args.size() == 0) {
      o << "Record<string, never>\n";
      continue;
    }
    o << "{";
    sep = " ";
    for (const auto& a : c.args) {
      o << sep << a.key << ": " << ts_type(a.type);
      sep = "; ";
    }
    o << " }\n";
  }
  o << "}\n\n";

  o << "/** What each call answers. */\n"
       "export interface CommandAnswers {\n";
  for (const PageCommand& c : kPageCommands) o << "  " << c.name << ": " << c.answer << "\n";
  o << "}\n\n";

  o << "export type CommandName = keyof CommandArgs\n\n";
  o << "/** Who runs a call: the program, at once or once it has waited, or the page host. */\n"
       "export type Runs = 'atOnce' | 'waits' | 'hostListen' | 'hostUnlisten'\n\n";
  o << "/** Each call's argument keys and who runs it. */\n"
       "export const COMMANDS: Record<CommandName, { keys: readonly string[]; runs: Runs }> = {\n";
  for (const PageCommand& c : kPageCommands) {
    o << "  " << c.name << ": { keys: [";
    sep = "";
    for (const auto& a : c.args) {
      o << sep << "'" << a.key << "'";
      sep = ", ";
    }
    o << "], runs: '" << ts_runs(c.runs) << "' },\n";
  }
  o << "}\n\n";

  o << "/** The payload of each event the program sends to a page. */\n"
       "export interface EventPayloads {\n";
  for (const PageEvent& e : kPageEvents) o << "  '" << e.name << "': " << e.payload << "\n";
  o << "}\n\n";
  o << "export type EventName = keyof EventPayloads\n";
  return o.str();
}

// `get_now_playing` → `getNowPlaying`.
std::string camel_case(std::string_view name) {
  std::string out;
  bool upper = false;
  for (char ch : name) {
    if (ch == '_') {
      upper = true;
      continue;
    }
    out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(ch))) : ch;
    upper = false;
  }
  return out;
}

std::string render_calls_ts() {
  std::set<std::string> records;
  for (const PageCommand& c : kPageCommands)
    if (runs_in_program(c.runs))
      for (const auto& a : c.args) add_records(ts_type(a.type), records);
  std::ostringstream o;
  o << "// One wrapper per command the program runs, passing exactly the keys it takes (the host\n"
       "// refuses others), in the order they are declared. Written by\n"
       "// tools/commands/command_surface.cpp from their one declaration,\n"
       "// tunedock/src/shell/page_commands.hpp. Do not edit: change the declaration and run\n"
       "// `build/tools/command-surface --write .` (the unit tier fails while the two differ).\n";
  if (!records.empty()) {
    o << "import type {";
    const char* sep = " ";
    for (const auto& r : records) {
      o << sep << r;
      sep = ", ";
    }
    o << " } from './types'\n";
  }
  o << "import { invoke } from './transport'\n\n";
  for (const PageCommand& c : kPageCommands) {
    if (!runs_in_program(c.runs)) continue;
    o << "export const " << camel_case(c.name) << " = (";
    const char* sep = "";
    for (const auto& a : c.args) {
      o << sep << a.key << ": " << ts_type(a.type);
      sep = ", ";
    }
    o << ") => invoke('" << c.name << "'";
    if (c.args.size() != 0) {
      o << ", {";
      sep = " ";
      for (const auto& a : c.args) {
        o << sep << a.key;
        sep = ", ";
      }
      o << " }";
    }
    o << ")\n";
  }
  return o.str();
}

std::string render_limits_ts() {
  namespace st = tunedock::settings;
  struct Limit {
    const char* doc;
    const char* name;
    std::uint32_t min, max;
  };
  const Limit limits[] = {
      {"A back or forward jump, the view's and each rule's, in seconds.", "JUMP_SECONDS",
       st::kMinSeconds, st::kMaxSeconds},
      {"How long a key is held before the press counts as a hold, in milliseconds.", "HOLD_MS",
       st::kMinHoldMs, st::kMaxHoldMs},
      {"What one press of a volume key changes, in percent.", "VOLUME_STEP", st::kMinVolumeStep,
       st::kMaxVolumeStep},
  };
  std::ostringstream o;
  o << "// The range the back end keeps each number setting in, written by\n"
       "// tools/commands/command_surface.cpp from its limits in\n"
       "// tunedock/src/settings/settings.hpp. Do not edit: change them there and run\n"
       "// `build/tools/command-surface --write .` (the unit tier fails while the two\n"
       "// differ). The fields commit nothing outside them, so a save never carries a\n"
       "// value the back end would clamp.\n\n";
  o << "export interface Limits {\n"
       "  min: number\n"
       "  max: number\n"
       "}\n";
  for (const Limit& l : limits) {
    o << "\n/** " << l.doc << " */\n"
      << "export const " << l.name << ": Limits = { min: " << l.min << ", max: " << l.max << " }";
  }
  o << "\n\n/** The most per-app rules the back end keeps; a save with more is refused. */\n"
    << "export const MAX_RULES = " << st::kMaxRules << "\n";
  return o.str();
}

// A table cell's code span: a `|` in it would end the cell.
std::string code(std::string_view text) {
  std::string out = "`";
  for (char ch : text) {
    if (ch == '|') out += '\\';
    out += ch;
  }
  return out + "`";
}

std::string render_docs_table() {
  std::ostringstream o;
  o << "| call | arguments (key: type) | answer | runs | windows |\n"
       "|---|---|---|---|---|\n";
  for (const PageCommand& c : kPageCommands) {
    o << "| " << code(c.name) << " | ";
    if (c.args.size() == 0) o << "none";
    const char* sep = "";
    for (const auto& a : c.args) {
      o << sep << code(a.key) << ": " << docs_type(a.type);
      sep = "; ";
    }
    o << " | " << code(c.answer) << " | " << docs_runs(c.runs) << " | ";
    sep = "";
    for (auto [on, label] : {std::pair{c.windows.main, tunedock::shell::kMainWindow},
                             std::pair{c.windows.mixer, tunedock::shell::kMixerWindow}}) {
      if (!on) continue;
      o << sep << code(label);
      sep = ", ";
    }
    o << " |\n";
  }
  return o.str();
}

std::string render_docs_events() {
  std::ostringstream o;
  o << "| event | payload |\n"
       "|---|---|\n";
  for (const PageEvent& e : kPageEvents)
    o << "| " << code(e.name) << " | " << code(e.payload) << " |\n";
  return o.str();
}

bool read_file(const fs::path& p, std::string& out) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return true;
}

bool write_file(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out.flush());
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The first line where `have` and `want` differ, told as a person needs it; empty when
// they agree.
std::string first_difference(const std::string& have, const std::string& want) {
  if (have == want) return "";
  auto h = lines_of(have), w = lines_of(want);
  std::size_t i = 0;
  while (i < h.size() && i < w.size() && h[i] == w[i]) ++i;
  std::ostringstream o;
  o << "line " << i + 1 << ": it has \"" << (i < h.size() ? h[i] : "(end)")
    << "\" where the declaration gives \"" << (i < w.size() ? w[i] : "(end)") << "\"";
  return o.str();
}

// The docs file with the written table after `begin` replaced by `table`; false when a
// marker is missing.
bool with_table(const std::string& docs, std::string_view begin_marker, const std::string& table,
                std::string& out, std::string& inside) {
  auto begin = docs.find(begin_marker);
  if (begin == std::string::npos) return false;
  auto body = docs.find('\n', begin);
  if (body == std::string::npos) return false;
  ++body;
  auto end = docs.find(kDocsEnd, body);
  if (end == std::string::npos) return false;
  inside = docs.substr(body, end - body);
  out = docs.substr(0, body) + table + docs.substr(end);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc == 3 ? argv[1] : "";
  if (mode != "--check" && mode != "--write") {
    std::cerr << "usage: command-surface (--check | --write) ROOT\n";
    return 2;
  }
  const fs::path root = argv[2];
  const bool write = mode == "--write";
  bool ok = true;
  auto fail = [&](std::string_view file, const std::string& why) {
    std::cerr << "command-surface: " << file << " " << why << "\n";
    ok = false;
  };

  for (auto [file, want, of] :
       {std::tuple{kTsFile, render_ts(), "the declaration"},
        std::tuple{kCallsFile, render_calls_ts(), "the declaration"},
        std::tuple{kLimitsFile, render_limits_ts(), "the settings' limits"}}) {
    std::string have;
    if (write) {
      if (!write_file(root / file, want)) fail(file, "cannot be written");
    } else if (!read_file(root / file, have)) {
      fail(file, "cannot be read");
    } else if (auto d = first_difference(have, want); !d.empty()) {
      fail(file, std::string("does not match ") + of + ", " + d);
    }
  }

  std::string docs;
  if (!read_file(root / kDocsFile, docs)) {
    fail(kDocsFile, "cannot be read");
  } else {
    const std::string original = docs;
    for (auto [begin, table, what] :
         {std::tuple{kDocsCallsBegin, render_docs_table(), "a table of calls"},
          std::tuple{kDocsEventsBegin, render_docs_events(), "a table of events"}}) {
      std::string updated, inside;
      if (!with_table(docs, begin, table, updated, inside)) {
        fail(kDocsFile, std::string("lacks the marker lines of ") + what + " (" +
                            std::string(begin) + " and " + std::string(kDocsEnd) + ")");
      } else if (write) {
        docs = std::move(updated);
      } else if (auto d = first_difference(inside, table); !d.empty()) {
        fail(kDocsFile,
             std::string("has ") + what + " that does not match the declaration, at its " + d);
      }
    }
    if (write && docs != original && !write_file(root / kDocsFile, docs))
      fail(kDocsFile, "cannot be written");
  }

  if (!ok && !write)
    std::cerr << "command-surface: run `build/tools/command-surface --write .` from the "
                 "repository's root to write them again\n";
  return ok ? 0 : 1;
}
