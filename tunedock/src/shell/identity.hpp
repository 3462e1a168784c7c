#pragma once
// The program's identity from its shell configuration.

namespace tunedock {

inline constexpr const char* kProductName = "Velmora Media Controller";
inline constexpr const char* kAppIdentifier = "com.velmora.tunedock";

}  // namespace tunedock
