/*
 * Picks and opens the shell for this run: TUNEDOCK_SHELL's value when it is set and not empty,
 * else gtk when DISPLAY is not empty, else headless. The headless shell is built in. The GTK shell
 * is loaded with dlopen from libtunedock-shell-gtk.so, found beside the executable through
 * /proc/self/exe, and opened through its exported entry point. Each failing step comes back as an
 * error text.
 */
#include "shell/choose_shell.hpp"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "shell/gtk/gtk_shell.hpp"
#include "shell/headless/headless_shell.hpp"

namespace tunedock::shell {

namespace {

// An unset DISPLAY and an empty one both count as no display.
bool display_available() {
  const char* d = std::getenv("DISPLAY");
  return d && *d;
}

// The GTK shell lives in a module beside the executable, loaded only for a run that
// shows windows.
velmora::Expected<std::unique_ptr<ShellHost>> open_gtk(const ShellFolders& folders) {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return velmora::Error{"cannot find the program's own folder: " + ec.message()};
  auto module = exe.parent_path() / "libtunedock-shell-gtk.so";
  // RTLD_NOW resolves every symbol at load, so a module lacking one fails here with dlerror's text
  // rather than later.
  void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return velmora::Error{std::string("cannot load ") + dlerror()};
  using Open = velmora::Expected<std::unique_ptr<ShellHost>>* (*)(const gtk::GtkShellOptions*);
  auto open = reinterpret_cast<Open>(dlsym(handle, "tunedock_open_gtk_shell"));
  if (!open) return velmora::Error{module.string() + " is not the program's GTK shell"};
  // The module stays loaded for the rest of the run: the shell's code lives in it.
  gtk::GtkShellOptions options{folders.web_data, folders.web_cache};
  // The entry point hands back a heap-allocated result; the unique_ptr frees it once its value is
  // moved out.
  std::unique_ptr<velmora::Expected<std::unique_ptr<ShellHost>>> result(open(&options));
  return std::move(*result);
}

}  // namespace

velmora::Expected<std::unique_ptr<ShellHost>> open_shell(const ShellFolders& folders) {
  const char* env = std::getenv("TUNEDOCK_SHELL");
  std::string choice = env && *env ? env : (display_available() ? "gtk" : "headless");
  if (choice == "headless") return std::unique_ptr<ShellHost>(std::make_unique<HeadlessShell>());
  if (choice == "gtk") {
    auto shell = open_gtk(folders);
    if (!shell) return velmora::Error{"the GTK shell cannot start: " + shell.error()};
    return shell;
  }
  return velmora::Error{"the shell \"" + choice +
                        "\" is not part of this build (\"gtk\" or \"headless\")"};
}

}  // namespace tunedock::shell
