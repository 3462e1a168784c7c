/*
 * Compares the SIDs of the token users to tell which user a process runs as. runs_as_us accepts
 * its own pid without asking and answers false when either SID cannot be read.
 */
#include "platform/windows/process_user.hpp"

#include "velmora/windows/handle.hpp"
#include "velmora/windows/security.hpp"

namespace tunedock::platform::win {

std::optional<std::string> process_user_sid(DWORD pid) {
  const velmora::win::UniqueHandle process(
      OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) return std::nullopt;
  return velmora::win::token_user_sid(process.get());
}

std::optional<std::string> own_user_sid() {
  return velmora::win::token_user_sid(GetCurrentProcess());
}

bool runs_as_us(DWORD pid) {
  if (pid == GetCurrentProcessId()) return true;
  const auto ours = own_user_sid();
  const auto theirs = process_user_sid(pid);
  return ours && theirs && *ours == *theirs;
}

}  // namespace tunedock::platform::win
