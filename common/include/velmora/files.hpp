#pragma once
#include <cstddef>
#include <cstdint>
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

// Removes a file; a file that is not there counts as removed.
Status remove_file(const std::filesystem::path& p);

// A regular file open for appending; closed when destroyed.
class AppendFile {
 public:
  AppendFile() = default;
  AppendFile(AppendFile&& o) noexcept;
  AppendFile& operator=(AppendFile&& o) noexcept;
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;
  ~AppendFile();

  // Opens the file, created (mode 0644) when missing; anything but a regular file is
  // refused. Its size at opening comes in `size`.
  static Expected<AppendFile> open(const std::filesystem::path& p, std::uint64_t& size);

  bool is_open() const { return handle_ >= 0; }
  void close();
  // Writes all of `bytes`; on failure `written` tells how many went in before it.
  Status write_all(std::string_view bytes, std::size_t& written);

 private:
  explicit AppendFile(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_ = -1;  // the system's handle of the open file
};

}  // namespace velmora
