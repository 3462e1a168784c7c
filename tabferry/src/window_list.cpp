/*
 * Converts window titles from UTF-16 to UTF-8 and collects the visible windows of one process
 * whose title has at least kMinTitleBytes bytes of UTF-8. list_browser_windows filters each handle
 * the WindowFunctions enumeration reports by visibility, owning process and title length,
 * converting titles with utf16_to_utf8.
 */
#include "window_list.hpp"

#include <algorithm>

#include "velmora/text.hpp"

namespace tabferry {

namespace {

bool is_high(char16_t u) {
  return u >= 0xD800 && u <= 0xDBFF;
}
bool is_low(char16_t u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}

// Shorter titles are placeholders ("", "M", "Go") rather than names of windows.
constexpr std::size_t kMinTitleBytes = 3;

}  // namespace

std::string utf16_to_utf8(std::u16string_view u) {
  std::string out;
  out.reserve(u.size());
  for (std::size_t i = 0; i < u.size(); ++i) {
    const char16_t c = u[i];
    // A high surrogate followed by a low one forms one code point: D83D DE00 gives 0x10000 + (0x3D
    // << 10) + 0x200 = 0x1F600, and the low unit is skipped.
    if (is_high(c) && i + 1 < u.size() && is_low(u[i + 1])) {
      velmora::append_utf8(
          out, 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(u[i + 1]) - 0xDC00));
      ++i;
    } else if (is_high(c) || is_low(c)) {
      velmora::append_utf8(out, 0xFFFD);
    } else {
      velmora::append_utf8(out, c);
    }
  }
  return out;
}

std::vector<BrowserWindow> list_browser_windows(WindowFunctions& w, std::uint32_t pid) {
  std::vector<BrowserWindow> found;
  // A failed enumeration still leaves what it collected.
  (void)w.enum_windows([&](std::int64_t hwnd) {
    if (!w.is_window(hwnd) || !w.is_window_visible(hwnd)) return true;
    std::uint32_t owner = 0;
    w.get_window_thread_process_id(hwnd, &owner);
    if (owner != pid) return true;
    const int n = w.get_window_text_length(hwnd);
    if (n <= 0) return true;
    // The extra unit leaves room for the terminator the text call writes; fewer units may come
    // back, so the buffer is cut to `got`.
    std::u16string buf(static_cast<std::size_t>(n) + 1, u'\0');
    const int got = w.get_window_text(hwnd, buf.data(), n + 1);
    if (got <= 0) return true;
    buf.resize(std::min(static_cast<std::size_t>(got), buf.size()));
    auto title = utf16_to_utf8(buf);
    // Counted in UTF-8 bytes after conversion, so a title of two three-byte characters passes.
    if (title.size() < kMinTitleBytes) return true;
    found.push_back(BrowserWindow{hwnd, pid, std::move(title)});
    return true;
  });
  return found;
}

}  // namespace tabferry
