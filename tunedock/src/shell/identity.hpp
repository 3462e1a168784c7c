#pragma once
// The program's identity from its shell configuration. The Windows build's version
// resource and its setup program are written from these lines
// (tunedock/resources/resources.cmake reads them).

namespace tunedock {

inline constexpr const char* kProductName = "Velmora Media Controller";
inline constexpr const char* kAppIdentifier = "com.velmora.tunedock";
inline constexpr const char* kVersion = "0.1.0";
inline constexpr const char* kDescription =
    "Velmora Media Controller: make the keyboard's next/previous media keys seek back and "
    "forward";
// The maker, as the setup program names the publisher.
inline constexpr const char* kMaker = "Velmora";

}  // namespace tunedock
