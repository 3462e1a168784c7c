#pragma once
// Choosing the shell of a run: TUNEDOCK_SHELL names one of the shells this build holds;
// without it the first of them that can run here is taken.
//
// A shell plugs in with a folder of its own beside headless/ (say gtk/) holding its
// implementation of the seam and a `built_shells()` that lists it before "headless"; the
// build compiles that list instead of headless/built_shells.cpp.

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "shell/shell.hpp"
#include "velmora/expected.hpp"

namespace tunedock::shell {

inline constexpr const char* kShellEnv = "TUNEDOCK_SHELL";

// What a shell that draws pages needs of the program.
struct ShellOptions {
  // Where the pages' web views keep what a page stores and their caches.
  std::filesystem::path web_data_dir;
  std::filesystem::path web_cache_dir;
};

using OpenedShell = velmora::Expected<std::unique_ptr<Shell>>;

struct ShellKind {
  std::string_view name;  // as TUNEDOCK_SHELL names it
  // Whether the shell can run here (a display for one that draws windows).
  bool (*usable)();
  // Makes the shell, its windows created hidden; the error says why it cannot.
  OpenedShell (*make)(const ShellOptions& options);
};

// The shells of this build, the preferred first.
std::span<const ShellKind> built_shells();

// The shell named by `choice`, or the first usable one without a choice. An error when
// the named shell is not part of this build ("the shell \"x\" is not part of this build
// (only \"headless\")"), or when it cannot be made.
OpenedShell open_shell(std::optional<std::string_view> choice, const ShellOptions& options);

}  // namespace tunedock::shell
