#pragma once
// The see-through backdrop behind a transparent window's page on Windows, chosen by the
// system's build number: what each release offers, and nothing where a call would be
// taken but do nothing.

#include <cstdint>

namespace tunedock::shell {

enum class Backdrop {
  Opaque,           // no backdrop: the page's own background
  AccentAcrylic,    // Windows 10 1809 and later: the window's accent policy, acrylic blur
  SystemTransient,  // Windows 11 22H2 and later: the system backdrop of a transient window
};

inline constexpr std::uint32_t kFirstAccentAcrylicBuild = 17763;
inline constexpr std::uint32_t kFirstSystemBackdropBuild = 22621;

// `wanted`: the window asks for the acrylic effect.
Backdrop choose_backdrop(bool wanted, std::uint32_t build);

}  // namespace tunedock::shell
