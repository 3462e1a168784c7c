/*
 * Picks the backdrop for a build, testing the newer threshold first: 22621 and up system, 17763 up
 * acrylic, else opaque.
 */
#include "shell/backdrop.hpp"

namespace tunedock::shell {

Backdrop choose_backdrop(bool wanted, std::uint32_t build) {
  if (!wanted) return Backdrop::Opaque;
  if (build >= kFirstSystemBackdropBuild) return Backdrop::SystemTransient;
  if (build >= kFirstAccentAcrylicBuild) return Backdrop::AccentAcrylic;
  return Backdrop::Opaque;
}

}  // namespace tunedock::shell
