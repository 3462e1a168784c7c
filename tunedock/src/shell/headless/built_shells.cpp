// The shells of a build without a display shell: headless only.

#include <array>

#include "shell/headless/headless_shell.hpp"
#include "shell/open_shell.hpp"

namespace tunedock::shell {

namespace {

OpenedShell make_headless(const ShellOptions&) {
  return std::unique_ptr<Shell>(std::make_unique<HeadlessShell>());
}

constexpr std::array<ShellKind, 1> kShells{{{"headless", [] { return true; }, make_headless}}};

}  // namespace

std::span<const ShellKind> built_shells() {
  return kShells;
}

}  // namespace tunedock::shell
