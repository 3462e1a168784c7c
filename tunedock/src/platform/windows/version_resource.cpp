/*
 * Reads an executable's version resource and picks a display name from its string tables.
 * version_display_name loads the whole resource into one buffer and reads its Translation list of
 * language and code-page pairs. For each pair it asks table_text for FileDescription, then
 * ProductName, and the first value that is not empty wins.
 */
#include "platform/windows/version_resource.hpp"

#include <windows.h>

#include <cstdio>
#include <vector>

#include "platform/windows/win_util.hpp"
#include "velmora/app_names.hpp"

namespace tunedock::platform::win {

namespace {

// A string of the resource's table: its UTF-16 units up to the first NUL, trimmed.
std::string table_text(const std::vector<unsigned char>& data, const std::wstring& sub_block) {
  void* value = nullptr;
  UINT units = 0;
  if (!VerQueryValueW(data.data(), sub_block.c_str(), &value, &units) || units == 0 || !value)
    return {};
  std::wstring_view text(static_cast<const wchar_t*>(value), units);
  // The length reported by VerQueryValueW can include the terminating NUL; cutting at the first
  // NUL keeps it out of the name.
  text = text.substr(0, text.find(L'\0'));
  return std::string(velmora::trim_white_space(narrow(text)));
}

}  // namespace

std::optional<std::string> version_display_name(const std::wstring& path) {
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), nullptr);
  if (size == 0) return std::nullopt;
  std::vector<unsigned char> data(size);
  if (!GetFileVersionInfoW(path.c_str(), 0, size, data.data())) return std::nullopt;
  void* translations = nullptr;
  UINT bytes = 0;
  if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", &translations, &bytes) ||
      bytes == 0 || !translations)
    return std::nullopt;
  const auto* records = static_cast<const WORD*>(translations);
  // Each record is two WORDs (language, code page), four bytes, so 8 bytes gives two records.
  for (UINT i = 0; i < bytes / 4; ++i) {
    wchar_t prefix[32];
    std::swprintf(prefix, 32, L"\\StringFileInfo\\%04x%04x\\", records[2 * i], records[2 * i + 1]);
    for (const wchar_t* key : {L"FileDescription", L"ProductName"}) {
      auto name = table_text(data, std::wstring(prefix) + key);
      if (!name.empty()) return name;
    }
  }
  return std::nullopt;
}

}  // namespace tunedock::platform::win
