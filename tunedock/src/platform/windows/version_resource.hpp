#pragma once
// The name an executable's version resource gives it.

#include <optional>
#include <string>

namespace tunedock::platform::win {

// FileDescription, else ProductName, of each translation in turn, trimmed; the first that
// is not empty. Nothing when the file has no version resource or none of these.
std::optional<std::string> version_display_name(const std::wstring& path);

}  // namespace tunedock::platform::win
