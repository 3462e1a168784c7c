// Where a web view of the program may go, as every back end asks it.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/web/navigation.hpp"

namespace {

using tunedock::shell::web::Navigation;
using tunedock::shell::web::navigation_refusal;

TEST(Navigation, OnlyTheProgramsOwnPageLoadsAndNoWindowOpens) {
  struct Case {
    Navigation what;
    std::string uri;
    std::optional<std::string> refusal;
  };
  const std::vector<Case> cases{
      {Navigation::Load, "tunedock://localhost/index.html", std::nullopt},
      {Navigation::Load, "tunedock://localhost/settings?tab=keys#x", std::nullopt},
      {Navigation::Load, "TUNEDOCK://localhost", std::nullopt},
      // Another origin, one that only begins like ours, or no address at all.
      {Navigation::Load, "https://example.com/a",
       "refused to leave the program's page for https://example.com/a"},
      {Navigation::Load, "tunedock://localhost.evil/",
       "refused to leave the program's page for tunedock://localhost.evil/"},
      {Navigation::Load, "about:blank", "refused to leave the program's page for about:blank"},
      {Navigation::Load, "", "refused to leave the program's page for "},
      // Only the path is logged, its control characters escaped.
      {Navigation::Load, "https://example.com/p?token=secret#frag",
       "refused to leave the program's page for https://example.com/p"},
      {Navigation::Load, "https://example.com/a\nb",
       "refused to leave the program's page for https://example.com/a\\nb"},
      // A new window, even of the program's own page.
      {Navigation::NewWindow, "tunedock://localhost/index.html",
       "refused to open a new window for tunedock://localhost/index.html"},
      {Navigation::NewWindow, "https://example.com/?q=1",
       "refused to open a new window for https://example.com/"},
  };
  for (const auto& c : cases) EXPECT_EQ(navigation_refusal(c.what, c.uri), c.refusal) << c.uri;
}

}  // namespace
