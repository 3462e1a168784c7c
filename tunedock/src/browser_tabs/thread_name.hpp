#pragma once
#include <string>

namespace tunedock::browser_tabs {

// Names the calling thread for debuggers and process listings; the system may keep only
// the first 15 bytes. Failure is harmless and ignored.
void name_this_thread(const std::string& name);

}  // namespace tunedock::browser_tabs
