/*
 * Builds the two give-up texts from the count of page ends in a row: one shown in the window, one
 * written to the log.
 */
#include "shell/web/page_restarts.hpp"

#include <fmt/format.h>

namespace tunedock::shell::web {

std::string PageRestarts::give_up_line() const {
  return fmt::format(
      "The page's web process ended {} times in a row. It is loaded again the next "
      "time this window is shown.",
      ended_);
}

// Starts lowercase because the log writes it after "window LABEL: ".
std::string PageRestarts::give_up_log() const {
  return fmt::format(
      "the page's web process ended {} times in a row; the page is loaded again when the "
      "window is next shown",
      ended_);
}

}  // namespace tunedock::shell::web
