#pragma once
#include <string_view>

namespace velmora {

// Names the calling thread for debuggers and process listings; the system may keep only
// the first 15 bytes. Failure is harmless and ignored.
void set_thread_name(std::string_view name);

}  // namespace velmora
