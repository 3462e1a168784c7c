// The focus sequence as a plan: which steps a window's focusing takes, decided before any
// window function runs.

#include <gtest/gtest.h>

#include "focus.hpp"

namespace tabferry {
namespace {

// focus_plan sees only the foreground thread id, 0 meaning no foreground window. Any nonzero id,
// even the window's own thread, wraps the shared steps in AttachInput and DetachInput.
TEST(FocusPlan, JoinsTheInputQueuesOnlyWhenSomeThreadHoldsTheForeground) {
  using S = FocusStep;
  // The steps every plan shares, in this order.
  const std::vector<S> middle = {S::ReadProcessId, S::AllowAnyForeground, S::AllowProcessForeground,
                                 S::MakeTopmost,   S::MakeNotTopmost,     S::BringToTop,
                                 S::Show,          S::SetForeground,      S::SwitchTo};
  // front and back are taken by value, so appending to front leaves `middle` unchanged.
  auto with = [&](std::vector<S> front, std::vector<S> back) {
    front.insert(front.end(), middle.begin(), middle.end());
    front.insert(front.end(), back.begin(), back.end());
    return front;
  };
  const struct {
    const char* what;
    std::uint32_t foreground_thread;
    std::vector<S> plan;
  } cases[] = {
      {"no foreground window", 0, with({}, {})},
      {"another thread in front", 9, with({S::AttachInput}, {S::DetachInput})},
      {"the window's own thread in front", 1, with({S::AttachInput}, {S::DetachInput})},
  };
  for (const auto& c : cases) EXPECT_EQ(focus_plan(c.foreground_thread), c.plan) << c.what;
}

}  // namespace
}  // namespace tabferry
