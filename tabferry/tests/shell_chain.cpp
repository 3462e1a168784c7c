/*
 * Builds the scripts innermost first, so each can name the next, already written; `next` starts as
 * `program`, and the outermost script is returned, or `program` itself when names is empty.
 */
#include "shell_chain.hpp"

namespace tabferry::testing {

namespace fs = std::filesystem;

fs::path make_chain(const velmora::testing::TempDir& dir, const std::vector<std::string>& names,
                    const std::string& program) {
  const auto shell_path = fs::canonical("/bin/sh");
  fs::path next = program;
  // `i-- > 0` visits size-1 down to 0 and stops before the unsigned index wraps.
  for (std::size_t i = names.size(); i-- > 0;) {
    auto shell = dir / ("bin" + std::to_string(i)) / names[i];
    fs::create_directories(shell.parent_path());
    if (!fs::exists(shell)) fs::copy_file(shell_path, shell);
    auto script = dir / ("level" + std::to_string(i) + ".sh");
    // "; true" keeps the shell alive as the parent instead of exec'ing the child.
    velmora::testing::write_text(script,
                                 "#!" + shell.string() + "\n\"" + next.string() + "\"\ntrue\n");
    fs::permissions(script, fs::perms::owner_all);
    next = script;
  }
  return next;
}

}  // namespace tabferry::testing
