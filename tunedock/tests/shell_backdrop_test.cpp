// The mixer's see-through backdrop on Windows, chosen by the system's build number: the
// calls themselves mean nothing under Wine (one fails, the other is taken and does
// nothing), so the choice is held to its table here.

#include <gtest/gtest.h>

#include <cstdint>

#include "shell/backdrop.hpp"

namespace {

using tunedock::shell::Backdrop;
using tunedock::shell::choose_backdrop;

TEST(Backdrop, EachSystemGetsTheBackdropItOffers) {
  struct Case {
    bool wanted;
    std::uint32_t build;
    Backdrop backdrop;
  };
  const Case cases[] = {
      {true, 0, Backdrop::Opaque},  // the build cannot be read
      {true, 7601, Backdrop::Opaque},
      {true, 17134, Backdrop::Opaque},
      {true, 17762, Backdrop::Opaque},
      {true, 17763, Backdrop::AccentAcrylic},
      {true, 19045, Backdrop::AccentAcrylic},
      {true, 22000, Backdrop::AccentAcrylic},
      {true, 22523, Backdrop::AccentAcrylic},
      {true, 22620, Backdrop::AccentAcrylic},
      {true, 22621, Backdrop::SystemTransient},
      {true, 26100, Backdrop::SystemTransient},
      {false, 17763, Backdrop::Opaque},
      {false, 26100, Backdrop::Opaque},
  };
  for (const auto& c : cases)
    EXPECT_EQ(choose_backdrop(c.wanted, c.build), c.backdrop) << c.wanted << " " << c.build;
}

}  // namespace
