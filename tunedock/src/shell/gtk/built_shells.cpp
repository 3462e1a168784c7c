// The shells of a build with the GTK shell: it comes first, and runs wherever there is a
// display; headless runs everywhere else.

#include <array>
#include <cstdlib>
#include <memory>

#include "shell/gtk/module_entry.hpp"
#include "shell/headless/headless_shell.hpp"
#include "shell/open_shell.hpp"
#include "velmora/module.hpp"

namespace tunedock::shell {

namespace {

bool display_available() {
  const char* d = std::getenv("DISPLAY");
  return d && *d;
}

OpenedShell make_gtk(const ShellOptions& options) {
  auto fn = velmora::module_function(gtk::kModuleName, gtk::kModuleEntry);
  if (!fn) return velmora::Error{"the GTK shell cannot start: " + fn.error()};
  auto open = reinterpret_cast<decltype(&tunedock_open_gtk_shell)>(*fn);
  std::unique_ptr<OpenedShell> opened(open(&options));
  if (!*opened) return velmora::Error{"the GTK shell cannot start: " + opened->error()};
  return std::move(*opened);
}

OpenedShell make_headless(const ShellOptions&) {
  return std::unique_ptr<Shell>(std::make_unique<HeadlessShell>());
}

constexpr std::array<ShellKind, 2> kShells{{
    {"gtk", display_available, make_gtk},
    {"headless", [] { return true; }, make_headless},
}};

}  // namespace

std::span<const ShellKind> built_shells() {
  return kShells;
}

}  // namespace tunedock::shell
