#pragma once
// Who a process runs as, and objects open to this user alone.

#include <windows.h>

#include <optional>
#include <string>

#include "velmora/expected.hpp"
#include "velmora/windows/handle.hpp"

namespace velmora::win {

// The SID (its bytes) of the user of `process`'s access token; nothing when the token
// cannot be opened (another user's process usually cannot).
std::optional<std::string> token_user_sid(HANDLE process);

// A security descriptor that grants this process's user full access and nobody else any
// (not even to open the object), for the pipes that must be this user's alone.
Expected<UniqueSecurityDescriptor> user_only_security();

}  // namespace velmora::win
