#pragma once
// The page host (tunedock-pages): the web engine and the program's two windows, in a
// process of their own that the program starts and watches (shell/gtk/page_host.hpp). It
// does what the program asks of its windows and tells it what happens to them, over the
// socket it was handed; it ends when the program hangs up.

#include <filesystem>

namespace tunedock::shell::gtk {

struct PageHostOptions {
  int link_fd = -1;
  std::filesystem::path web_data_dir;
  std::filesystem::path web_cache_dir;
};

// Runs the page host until the program hangs up: its exit code.
int run_page_host(const PageHostOptions& options);

}  // namespace tunedock::shell::gtk
