#include "startup/second_starts.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace tunedock::app {
namespace {

// When later starts are heard against the running one's shell coming and going: how
// often the window is shown.
TEST(SecondStartRelay, ShowsEachLaterStartWhileTheShellIsUpAndOneHeardBeforeOnce) {
  struct {
    const char* name;
    int before, during, after;  // starts heard before connecting, while, after
    int want_shown;
  } cases[] = {
      {"none", 0, 0, 0, 0},
      {"heard_before_the_shell", 1, 0, 0, 1},
      {"several_before_show_once", 3, 0, 0, 1},
      {"each_while_up", 0, 2, 0, 2},
      {"before_and_while", 1, 2, 0, 3},
      {"after_the_shell_went", 0, 1, 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SecondStartRelay relay;
    const auto heard = relay.listener();
    int shown = 0;
    for (int i = 0; i < c.before; ++i) heard();
    {
      const auto connection = relay.connect([&shown] { ++shown; });
      for (int i = 0; i < c.during; ++i) heard();
    }
    for (int i = 0; i < c.after; ++i) heard();
    EXPECT_EQ(shown, c.want_shown);
  }
}

TEST(SecondStartRelay, TheGuardsListenerOutlivesTheRelay) {
  std::function<void()> heard;
  int shown = 0;
  {
    SecondStartRelay relay;
    heard = relay.listener();
    const auto connection = relay.connect([&shown] { ++shown; });
  }
  heard();  // the guard's thread may still hear a start as the run ends
  EXPECT_EQ(shown, 0);
}

}  // namespace
}  // namespace tunedock::app
