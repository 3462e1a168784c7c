// The process table through a Toolhelp snapshot; the browser's module name through
// OpenProcess, EnumProcessModules and GetModuleBaseNameA.

#include "platform/process_table.hpp"

#include <windows.h>
// After windows.h, which these need.
#include <psapi.h>
#include <tlhelp32.h>

#include "platform/windows/error_description.hpp"
#include "velmora/windows/handle.hpp"
#include "velmora/windows/text.hpp"

namespace tabferry {

namespace {

constexpr DWORD kModuleNameBytes = 260;  // MAX_PATH

class ToolhelpTable final : public ProcessTable {
 public:
  std::vector<ProcessEntry> snapshot() override {
    std::vector<ProcessEntry> out;
    const velmora::win::UniqueHandle snap(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snap) return out;
    PROCESSENTRY32W pe{};
    pe.dwSize = sizeof pe;
    for (BOOL ok = Process32FirstW(snap.get(), &pe); ok; ok = Process32NextW(snap.get(), &pe)) {
      ProcessEntry e;
      e.pid = pe.th32ProcessID;
      // Process 0 is the idle process, not a parent anyone was started by.
      if (pe.th32ParentProcessID != 0) e.parent = pe.th32ParentProcessID;
      e.name = velmora::win::narrow_keeping_unpaired(pe.szExeFile);
      out.push_back(std::move(e));
    }
    return out;
  }

  ModuleNameResult module_base_name(std::uint32_t pid) override {
    ModuleNameResult r;
    const velmora::win::UniqueHandle process(
        OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid));
    if (!process) {
      r.failure = ModuleNameFailure::CannotOpen;
      return r;
    }
    // Only whether the module list can be read matters; no handle is taken from it.
    DWORD needed = 0;
    if (!EnumProcessModules(process.get(), nullptr, 0, &needed)) {
      r.failure = ModuleNameFailure::ModulesUnreadable;
      r.detail = win::error_description(GetLastError());
      return r;
    }
    char buf[kModuleNameBytes];
    const DWORD n = GetModuleBaseNameA(process.get(), nullptr, buf, kModuleNameBytes);
    if (n == 0) {
      r.failure = ModuleNameFailure::NoName;
      return r;
    }
    r.name = std::string(buf, n < kModuleNameBytes ? n : kModuleNameBytes);
    return r;
  }
};

}  // namespace

ProcessTable& system_process_table() {
  static ToolhelpTable t;
  return t;
}

}  // namespace tabferry
