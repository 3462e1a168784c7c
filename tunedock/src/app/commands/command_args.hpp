#pragma once
// Reading a command's arguments object: the page's argument reader (shell/page_args.hpp),
// which the page host's own calls use too, with the program's own kinds of value added.

#include "engine/types.hpp"
#include "settings/settings.hpp"
#include "shell/page_args.hpp"
#include "velmora/expected.hpp"
#include "velmora/json_reader.hpp"

namespace tunedock::app {

using shell::invalid_args_text;
using shell::invalid_type_text;

// Decodes one `control` argument: an object tagged by `type` (other keys ignored), or an
// array holding the type and then the variant's value.
velmora::Expected<engine::Control> decode_control(const velmora::json::Node& v);

class CommandArgs : public shell::PageArgs {
 public:
  // Checks the object as a whole: an object, no key twice, only the keys `declared` names.
  static velmora::Expected<CommandArgs> open(std::string_view command,
                                             const velmora::json::Node& args,
                                             const shell::ArgList& declared);

  velmora::Expected<engine::Control> control(std::string_view key) const;
  velmora::Expected<settings::Settings> settings(std::string_view key) const;

 private:
  explicit CommandArgs(shell::PageArgs args) : PageArgs(std::move(args)) {}
};

}  // namespace tunedock::app
