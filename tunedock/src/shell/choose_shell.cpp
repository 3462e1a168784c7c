#include "shell/choose_shell.hpp"

#include <cstdlib>
#include <string>

#include "shell/gtk/gtk_shell.hpp"
#include "shell/headless/headless_shell.hpp"

namespace tunedock::shell {

velmora::Expected<std::unique_ptr<ShellHost>> open_shell(const ShellFolders& folders) {
  const char* env = std::getenv("TUNEDOCK_SHELL");
  std::string choice = env && *env ? env : (gtk::display_available() ? "gtk" : "headless");
  if (choice == "headless") return std::unique_ptr<ShellHost>(std::make_unique<HeadlessShell>());
  if (choice == "gtk") {
    auto shell = gtk::GtkShell::open({folders.web_data, folders.web_cache});
    if (!shell) return velmora::Error{"the GTK shell cannot start: " + shell.error()};
    return std::unique_ptr<ShellHost>(std::move(*shell));
  }
  return velmora::Error{"the shell \"" + choice +
                        "\" is not part of this build (\"gtk\" or \"headless\")"};
}

}  // namespace tunedock::shell
