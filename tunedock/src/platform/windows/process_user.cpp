#include "platform/windows/process_user.hpp"

#include <memory>

namespace tunedock::platform::win {

namespace {

std::optional<std::string> token_user_sid(HANDLE process) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return std::nullopt;
  std::optional<std::string> sid;
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  if (size > 0) {
    auto buffer = std::make_unique<unsigned char[]>(size);
    if (GetTokenInformation(token, TokenUser, buffer.get(), size, &size)) {
      const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.get());
      if (IsValidSid(user->User.Sid))
        sid.emplace(static_cast<const char*>(user->User.Sid), GetLengthSid(user->User.Sid));
    }
  }
  CloseHandle(token);
  return sid;
}

}  // namespace

std::optional<std::string> process_user_sid(DWORD pid) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) return std::nullopt;
  auto sid = token_user_sid(process);
  CloseHandle(process);
  return sid;
}

std::optional<std::string> own_user_sid() {
  return token_user_sid(GetCurrentProcess());
}

bool runs_as_us(DWORD pid) {
  if (pid == GetCurrentProcessId()) return true;
  const auto ours = own_user_sid();
  const auto theirs = process_user_sid(pid);
  return ours && theirs && *ours == *theirs;
}

}  // namespace tunedock::platform::win
