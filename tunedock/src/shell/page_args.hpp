#pragma once
// Reading a call's arguments object, for the program's commands and the page host's own
// calls alike: each argument by its key, refused with
// "invalid args `{key}` for command `{command}`: {why}"; keys the call does not take and
// repeated keys are refused the same way, so a call that is not understood whole changes
// nothing. The keys a call takes, and their types, are its declaration's
// (page_commands.hpp): a read of a key the declaration does not give that type is refused
// too, so a reader cannot drift from what the page and the docs are told.

#include <cstdint>
#include <string>
#include <string_view>

#include "shell/page_commands.hpp"
#include "velmora/expected.hpp"
#include "velmora/json_reader.hpp"

namespace tunedock::shell {

// "invalid args `{key}` for command `{command}`: {why}"
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view why);

// "invalid type: {found}, expected {expected}" (no position: the arguments are a value).
std::string invalid_type_text(const velmora::json::Node& found, std::string_view expected);

// Any JSON number as a 64-bit float; anything else is refused as not an "f64".
velmora::Expected<double> read_f64(const velmora::json::Node& n);

class PageArgs {
 public:
  // Checks the object as a whole: an object, no key twice, only the keys `declared` names.
  static velmora::Expected<PageArgs> open(std::string_view command, const velmora::json::Node& args,
                                          const ArgList& declared);

  velmora::Expected<std::string> string(std::string_view key) const;
  velmora::Expected<bool> boolean(std::string_view key) const;
  velmora::Expected<double> f64(std::string_view key) const;
  // Any JSON number, narrowed to the nearest 32-bit float.
  velmora::Expected<float> f32(std::string_view key) const;
  // Text that is not empty.
  velmora::Expected<std::string> event_name(std::string_view key) const;
  // Any JSON integer; one beyond the 64-bit signed range wraps, as it names no listener.
  velmora::Expected<std::int64_t> listener_number(std::string_view key) const;

 protected:
  // The value of a key declared with type `type`, or the refusal.
  velmora::Expected<const velmora::json::Node*> get(std::string_view key, ArgType type) const;
  velmora::Error refuse(std::string_view key, std::string_view why) const;
  const std::string& command() const { return command_; }

 private:
  PageArgs(std::string_view command, const velmora::json::Node& args, const ArgList& declared)
      : command_(command), args_(&args), declared_(declared) {}

  std::string command_;
  const velmora::json::Node* args_;
  ArgList declared_;
};

}  // namespace tunedock::shell
