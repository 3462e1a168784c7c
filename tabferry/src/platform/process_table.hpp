#pragma once
// The system's process table, as the browser detection needs it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tabferry {

struct ProcessEntry {
  std::uint32_t pid = 0;
  std::optional<std::uint32_t> parent;  // none when the process has no known parent
  std::string name;                     // executable name, as the system's bytes
};

// Why a process's module name could not be had: the process could not be opened (said
// nothing about), or its modules could not be read (worth an error line).
enum class ModuleNameFailure { CannotOpen, ModulesUnreadable, NoName };

struct ModuleNameResult {
  std::optional<std::string> name;  // base name of the main module, at most 260 bytes
  ModuleNameFailure failure = ModuleNameFailure::CannotOpen;
  std::string detail;  // system error text for ModulesUnreadable
};

class ProcessTable {
 public:
  virtual ~ProcessTable() = default;
  // A fresh, complete snapshot of every process.
  virtual std::vector<ProcessEntry> snapshot() = 0;
  // Base name of the executable module of process `pid`.
  virtual ModuleNameResult module_base_name(std::uint32_t pid) = 0;
};

// The running system's table.
ProcessTable& system_process_table();

}  // namespace tabferry
