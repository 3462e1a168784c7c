/*
 * Picks by exact name when a choice is given, without asking usable(), else the first usable shell
 * in list order. On failure the error lists every built name, for example "gtk" or "headless".
 */
#include "shell/open_shell.hpp"

#include <string>

namespace tunedock::shell {

OpenedShell open_shell(std::optional<std::string_view> choice, const ShellOptions& options) {
  const auto shells = built_shells();
  for (const auto& kind : shells) {
    if (choice ? kind.name == *choice : kind.usable()) return kind.make(options);
  }
  std::string names;
  for (const auto& kind : shells)
    names += (names.empty() ? "\"" : " or \"") + std::string(kind.name) + "\"";
  if (!choice) return velmora::Error{"no shell of this build can run here (only " + names + ")"};
  return velmora::Error{"the shell \"" + std::string(*choice) +
                        "\" is not part of this build (only " + names + ")"};
}

}  // namespace tunedock::shell
