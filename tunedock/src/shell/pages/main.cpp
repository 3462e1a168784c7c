// tunedock-pages: the page host the program starts beside itself (shell/pages/pages.hpp).
// Its command line: --data <web data folder> --cache <web cache folder>; the socket to the
// program is named by its environment.

#include <string>

#include "shell/gtk/platform/page_link_io.hpp"
#include "shell/pages/pages.hpp"

int main(int argc, char** argv) {
  using namespace tunedock::shell::gtk;
  PageHostOptions options;
  options.link_fd = inherited_link_fd();
  if (options.link_fd < 0) return 2;  // started by hand: there is no program to serve
  end_with_parent();
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    if (key == "--data") options.web_data_dir = argv[i + 1];
    if (key == "--cache") options.web_cache_dir = argv[i + 1];
  }
  return run_page_host(options);
}
