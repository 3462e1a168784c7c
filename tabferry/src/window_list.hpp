#pragma once
// The browser's windows as the extension sees them: visible top-level windows of one
// process with a title of more than two bytes.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window_functions.hpp"

namespace tabferry {

struct BrowserWindow {
  std::int64_t hwnd = 0;
  std::uint32_t pid = 0;
  std::string title;  // UTF-8
  bool operator==(const BrowserWindow&) const = default;
};

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8(std::u16string_view units);

// In the system's enumeration order; never fails (a failed enumeration gives what it
// collected).
std::vector<BrowserWindow> list_browser_windows(WindowFunctions& w, std::uint32_t pid);

}  // namespace tabferry
