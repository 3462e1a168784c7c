#pragma once
// The process's environment variables, as the bridge's configuration reads them.

#include <optional>
#include <string>
#include <string_view>

namespace tabferry {

// The variable's value as UTF-8; nothing when it is unset or its value is not valid
// Unicode. An empty value is a value.
std::optional<std::string> environment_variable(std::string_view name);

}  // namespace tabferry
