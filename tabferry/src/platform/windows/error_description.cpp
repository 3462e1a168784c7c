#include "platform/windows/wide_text.hpp"

#include <windows.h>

#include <cstdint>

#include "velmora/platform_error.hpp"
#include "velmora/text.hpp"

namespace tabferry::win {

std::string to_utf8_keeping_invalid(std::wstring_view w) {
  std::string out;
  out.reserve(w.size());
  for (std::size_t i = 0; i < w.size(); ++i) {
    char32_t cp = static_cast<char16_t>(w[i]);
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < w.size()) {
      const char32_t lo = static_cast<char16_t>(w[i + 1]);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
        ++i;
      }
    }
    velmora::append_utf8(out, cp);
  }
  return out;
}

std::wstring to_wide(std::string_view s) {
  if (s.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

std::string system_message(unsigned long code) {
  wchar_t* msg = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&msg), 0, nullptr);
  std::string text = n > 0 && msg ? to_utf8_keeping_invalid(std::wstring_view(msg, n)) : "";
  if (msg) LocalFree(msg);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  return text;
}

std::string error_description(unsigned long code) {
  // HRESULT_FROM_WIN32
  const std::uint32_t hr = static_cast<LONG>(code) <= 0
                               ? static_cast<std::uint32_t>(code)
                               : (code & 0x0000FFFF) | (FACILITY_WIN32 << 16) | 0x80000000u;
  std::string msg;
  for (char c : system_message(code)) {
    if (c == '"' || c == '\\') msg.push_back('\\');
    msg.push_back(c);
  }
  return "Error { code: HRESULT(" + velmora::hresult_hex(hr) + "), message: \"" + msg + "\" }";
}

}  // namespace tabferry::win
