// The shells of the Windows build: the Win32 shell, and headless when chosen by name.

#include <array>

#include "shell/headless/headless_shell.hpp"
#include "shell/open_shell.hpp"
#include "shell/win32/win32_shell.hpp"

namespace tunedock::shell {

namespace {

OpenedShell make_headless(const ShellOptions&) {
  return std::unique_ptr<Shell>(std::make_unique<HeadlessShell>());
}

constexpr std::array<ShellKind, 2> kShells{{
    {"win32", [] { return true; }, win32::open_win32_shell},
    {"headless", [] { return true; }, make_headless},
}};

}  // namespace

std::span<const ShellKind> built_shells() {
  return kShells;
}

}  // namespace tunedock::shell
