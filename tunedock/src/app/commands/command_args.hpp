#pragma once
// Reading a command's arguments object: each argument by its key, refused with
// "invalid args `{key}` for command `{command}`: {why}"; keys the command does not take
// and repeated keys are refused the same way, so a call that is not understood whole
// changes nothing. The keys a command takes, and their types, are its declaration's
// (shell/page_commands.hpp): a read of a key the declaration does not give that type is
// refused too, so a handler cannot drift from what the page and the docs are told.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/types.hpp"
#include "settings/settings.hpp"
#include "shell/page_commands.hpp"
#include "velmora/expected.hpp"
#include "velmora/json_reader.hpp"

namespace tunedock::app {

// "invalid args `{key}` for command `{command}`: {why}"
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view why);

// "invalid type: {found}, expected {expected}" (no position: the arguments are a value).
std::string invalid_type_text(const velmora::json::Node& found, std::string_view expected);

// Decodes one `control` argument: an object tagged by `type` (other keys ignored), or an
// array holding the type and then the variant's value.
velmora::Expected<engine::Control> decode_control(const velmora::json::Node& v);

class CommandArgs {
 public:
  // Checks the object as a whole: an object, no key twice, only the keys `declared` names.
  static velmora::Expected<CommandArgs> open(std::string_view command,
                                             const velmora::json::Node& args,
                                             const shell::ArgList& declared);

  velmora::Expected<std::string> string(std::string_view key) const;
  velmora::Expected<bool> boolean(std::string_view key) const;
  velmora::Expected<double> f64(std::string_view key) const;
  // Any JSON number, narrowed to the nearest 32-bit float.
  velmora::Expected<float> f32(std::string_view key) const;
  velmora::Expected<engine::Control> control(std::string_view key) const;
  velmora::Expected<settings::Settings> settings(std::string_view key) const;

 private:
  CommandArgs(std::string_view command, const velmora::json::Node& args,
              const shell::ArgList& declared)
      : command_(command), args_(&args), declared_(declared) {}
  // The value of a key declared with type `type`, or the refusal.
  velmora::Expected<const velmora::json::Node*> get(std::string_view key,
                                                    shell::ArgType type) const;
  velmora::Error refuse(std::string_view key, std::string_view why) const;

  std::string command_;
  const velmora::json::Node* args_;
  shell::ArgList declared_;
};

}  // namespace tunedock::app
