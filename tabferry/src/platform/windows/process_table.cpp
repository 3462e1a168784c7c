// The process table through a Toolhelp snapshot; the browser's module name through
// OpenProcess, EnumProcessModules and GetModuleBaseNameA.

#include "platform/process_table.hpp"

#include <windows.h>
// After windows.h, which these need.
#include <psapi.h>
#include <tlhelp32.h>

#include "platform/windows/wide_text.hpp"

namespace tabferry {

namespace {

constexpr DWORD kModuleNameBytes = 260;  // MAX_PATH

class ToolhelpTable final : public ProcessTable {
 public:
  std::vector<ProcessEntry> snapshot() override {
    std::vector<ProcessEntry> out;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return out;
    PROCESSENTRY32W pe{};
    pe.dwSize = sizeof pe;
    for (BOOL ok = Process32FirstW(snap, &pe); ok; ok = Process32NextW(snap, &pe)) {
      ProcessEntry e;
      e.pid = pe.th32ProcessID;
      // Process 0 is the idle process, not a parent anyone was started by.
      if (pe.th32ParentProcessID != 0) e.parent = pe.th32ParentProcessID;
      e.name = win::to_utf8_keeping_invalid(pe.szExeFile);
      out.push_back(std::move(e));
    }
    CloseHandle(snap);
    return out;
  }

  ModuleNameResult module_base_name(std::uint32_t pid) override {
    ModuleNameResult r;
    HANDLE h = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (!h) {
      r.failure = ModuleNameFailure::CannotOpen;
      return r;
    }
    // Only whether the module list can be read matters; no handle is taken from it.
    DWORD needed = 0;
    if (!EnumProcessModules(h, nullptr, 0, &needed)) {
      r.failure = ModuleNameFailure::ModulesUnreadable;
      r.detail = win::error_description(GetLastError());
      CloseHandle(h);
      return r;
    }
    char buf[kModuleNameBytes];
    const DWORD n = GetModuleBaseNameA(h, nullptr, buf, kModuleNameBytes);
    CloseHandle(h);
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
