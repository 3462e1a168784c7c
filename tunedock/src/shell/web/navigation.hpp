#pragma once
// Where a web view of the program may go: nowhere but the program's own page, in its top
// frame or any other, and it opens no window. Each back end asks this of every navigation
// its web engine reports, and refuses and logs what it is told to.

#include <optional>
#include <string>
#include <string_view>

namespace tunedock::shell::web {

// What the web engine asks leave for.
enum class Navigation {
  Load,       // a document in the web view, in its top frame or any other
  NewWindow,  // a window of its own
};

// Nothing when the web view may go to `uri` (empty when the engine gives no address);
// else what the refusal is logged as, after the window's label ("refused to leave the
// program's page for PATH"), with only the address's path, escaped.
std::optional<std::string> navigation_refusal(Navigation what, std::string_view uri);

}  // namespace tunedock::shell::web
