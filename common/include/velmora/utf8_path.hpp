#pragma once
// Paths as UTF-8 text, the form every text of this program takes, and back. On Windows a
// path's own form is UTF-16, and std::filesystem reads a narrow string in the C library's
// code page rather than as UTF-8, so text from a file, the registry or a log line becomes
// a path only through here.

#include <filesystem>
#include <string>
#include <string_view>

namespace velmora {

// The path that UTF-8 `text` names (ill-formed bytes become U+FFFD on Windows).
std::filesystem::path path_from_utf8(std::string_view text);

// The path as UTF-8; never throws (on Windows an unpaired surrogate becomes U+FFFD).
std::string path_to_utf8(const std::filesystem::path& p);

}  // namespace velmora
