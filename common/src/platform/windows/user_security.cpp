/*
 * Builds a security descriptor that admits only the current process's user. token_user_sid copies
 * the user's SID from the process token as raw bytes in a std::string, or gives nullopt on any
 * failure; user_only_security turns those bytes into the SID's string form and puts it in an SDDL
 * string whose protected DACL grants that SID generic-all access alone.
 */
#include <windows.h>

#include "velmora/windows/security.hpp"
// After windows.h, which it needs.
#include <sddl.h>

#include <memory>

#include "velmora/windows/error.hpp"

namespace velmora::win {

std::optional<std::string> token_user_sid(HANDLE process) {
  UniqueHandle token;
  if (!OpenProcessToken(process, TOKEN_QUERY, token.put())) return std::nullopt;
  DWORD size = 0;
  // This sizing call fails by design and only fills size; zero there means the token could not be
  // queried.
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  if (size == 0) return std::nullopt;
  auto buffer = std::make_unique<unsigned char[]>(size);
  if (!GetTokenInformation(token.get(), TokenUser, buffer.get(), size, &size)) return std::nullopt;
  const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.get());
  if (!IsValidSid(user->User.Sid)) return std::nullopt;
  return std::string(static_cast<const char*>(user->User.Sid), GetLengthSid(user->User.Sid));
}

Expected<UniqueSecurityDescriptor> user_only_security() {
  const auto sid = token_user_sid(GetCurrentProcess());
  LocalMemory<wchar_t> sid_text;
  if (!sid || !ConvertSidToStringSidW(const_cast<char*>(sid->data()), sid_text.put()))
    return Error{"this process's user cannot be read"};
  // Full access for this user alone; nobody else may even open it.
  const std::wstring sddl = std::wstring(L"D:P(A;;GA;;;") + sid_text.get() + L")";
  UniqueSecurityDescriptor sd;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, sd.put(),
                                                            nullptr))
    return Error{last_error().text()};
  return sd;
}

}  // namespace velmora::win
