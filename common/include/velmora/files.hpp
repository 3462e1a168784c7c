#pragma once
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "velmora/expected.hpp"

namespace velmora {

// Reads a whole regular file. Errors are the operating system's text.
Expected<std::string> read_file(const std::filesystem::path& p);

// Writes a file whole: a temporary file in the same folder, flushed to disk, then
// renamed over the target, so a crash leaves either the old or the new content.
Status write_file_atomic(const std::filesystem::path& p, std::string_view bytes);

// std::fopen for a path in the system's own encoding (UTF-16 on Windows, where the
// narrow fopen would take the path in the ANSI code page). nullptr on failure.
std::FILE* open_c_file(const std::filesystem::path& p, const char* mode);

}  // namespace velmora
