#pragma once
// Modules a program loads while it runs: shared libraries kept beside its executable, for
// parts that only some runs need.

#include <string_view>

#include "velmora/expected.hpp"

namespace velmora {

// Loads the module `name` from the program's own folder (on Linux `lib{name}.so`) and
// finds the function `symbol` in it. The module stays loaded until the process ends. The
// error names the module and says what failed.
Expected<void*> module_function(std::string_view name, std::string_view symbol);

}  // namespace velmora
