/*
 * Reads the Linux process table from /proc. snapshot walks the numeric entries of /proc and parses
 * each stat line for the short name and parent id. When the /proc/<pid>/exe link can be read, it
 * uses the executable's file name instead. Processes that vanish, or whose stat line does not
 * parse, are left out. module_base_name answers for one pid from the same link and sorts its
 * failures into the ModuleNameFailure cases, and system_process_table returns one shared instance.
 */
#include "platform/process_table.hpp"

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <system_error>

#include "velmora/os_error.hpp"

namespace tabferry {

namespace {

// "pid (comm) state ppid ...": comm may hold blanks and parentheses, so the last ')'
// ends it.
std::optional<ProcessEntry> read_stat(std::uint32_t pid, const std::string& stat) {
  auto open = stat.find('(');
  auto close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  ProcessEntry e;
  e.pid = pid;
  // For the line "42 (a) b) S 7", the name is "a) b" and the parent is 7.
  e.name = stat.substr(open + 1, close - open - 1);
  std::istringstream rest(stat.substr(close + 1));
  std::string state;
  std::uint32_t ppid = 0;
  if (!(rest >> state >> ppid)) return std::nullopt;
  // A parent id of 0 leaves the parent empty.
  if (ppid != 0) e.parent = ppid;
  return e;
}

// The kernel's short name (comm) is cut to 15 bytes; the executable's own file name is
// the better name whenever we may read it.
std::optional<std::string> exe_name(std::uint32_t pid, std::error_code& ec) {
  auto p = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  if (ec) return std::nullopt;
  auto name = p.filename().string();
  constexpr std::string_view deleted = " (deleted)";
  // The strict > keeps a name that is exactly " (deleted)" unchanged.
  if (name.size() > deleted.size() && name.ends_with(deleted))
    name.resize(name.size() - deleted.size());
  return name;
}

class ProcTable final : public ProcessTable {
 public:
  std::vector<ProcessEntry> snapshot() override {
    std::vector<ProcessEntry> out;
    std::error_code ec;
    for (const auto& d : std::filesystem::directory_iterator("/proc", ec)) {
      const auto fname = d.path().filename().string();
      std::uint32_t pid = 0;
      auto [ptr, err] = std::from_chars(fname.data(), fname.data() + fname.size(), pid);
      // Only names that are wholly a number are processes: "123" passes, while "self" and "12x"
      // are skipped.
      if (err != std::errc() || ptr != fname.data() + fname.size()) continue;
      std::ifstream f(d.path() / "stat");
      std::string stat;
      if (!f || !std::getline(f, stat)) continue;  // gone meanwhile
      auto e = read_stat(pid, stat);
      if (!e) continue;
      // A separate error code is used, so a failed link read leaves the stat name in place without
      // touching the iteration's own error code.
      std::error_code ec2;
      if (auto n = exe_name(pid, ec2)) e->name = *n;
      out.push_back(std::move(*e));
    }
    return out;
  }

  ModuleNameResult module_base_name(std::uint32_t pid) override {
    ModuleNameResult r;
    std::error_code ec;
    // An error from exists also counts as no such process.
    if (!std::filesystem::exists("/proc/" + std::to_string(pid), ec)) {
      r.failure = ModuleNameFailure::CannotOpen;
      return r;
    }
    auto name = exe_name(pid, ec);
    if (!name) {
      // Another user's process, or a kernel thread: no readable executable.
      r.failure = ec == std::errc::permission_denied ? ModuleNameFailure::CannotOpen
                                                     : ModuleNameFailure::ModulesUnreadable;
      r.detail = velmora::os_error_text(ec.value());
      return r;
    }
    if (name->empty()) {
      r.failure = ModuleNameFailure::NoName;
      return r;
    }
    // The name is cut to 260 bytes, the limit the result promises.
    if (name->size() > 260) name->resize(260);
    r.name = std::move(*name);
    return r;
  }
};

}  // namespace

// A function-local static, built once on the first call.
ProcessTable& system_process_table() {
  static ProcTable t;
  return t;
}

}  // namespace tabferry
