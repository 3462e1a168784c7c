#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "velmora/expected.hpp"

namespace velmora {

// Reads a whole regular file. Errors are the operating system's text. Anything but a
// regular file (a folder, a FIFO, a device) is refused without waiting on it.
Expected<std::string> read_file(const std::filesystem::path& p);

// The system's handle of an open file (a descriptor on POSIX, a HANDLE on Windows), closed
// when destroyed; -1 when it holds none.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(std::intptr_t handle) : handle_(handle) {}
  FileHandle(FileHandle&& o) noexcept : handle_(std::exchange(o.handle_, -1)) {}
  FileHandle& operator=(FileHandle&& o) noexcept {
    if (this != &o) {
      close();
      handle_ = std::exchange(o.handle_, -1);
    }
    return *this;
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() { close(); }

  std::intptr_t get() const { return handle_; }
  bool is_open() const { return handle_ != -1; }
  // Closes the file now; nothing when it holds none.
  void close();

 private:
  std::intptr_t handle_ = -1;
};

// A regular file open for reading piece by piece; closed when destroyed.
class ReadFile {
 public:
  ReadFile() = default;

  // Opens a regular file; anything else is refused without waiting on it.
  static Expected<ReadFile> open(const std::filesystem::path& p);

  // The size when opened.
  std::uint64_t size() const { return size_; }
  // Reads up to `n` bytes into `buf`; 0 at the end of the file.
  Expected<std::size_t> read(char* buf, std::size_t n);

 private:
  ReadFile(std::intptr_t handle, std::uint64_t size) : handle_(handle), size_(size) {}
  FileHandle handle_;
  std::uint64_t size_ = 0;
};

// Writes a file whole: a temporary file in the same folder, flushed to disk, then
// renamed over the target, so a crash leaves either the old or the new content.
Status write_file_atomic(const std::filesystem::path& p, std::string_view bytes);

// Removes a file; a file that is not there counts as removed.
Status remove_file(const std::filesystem::path& p);

// A regular file open for appending; closed when destroyed.
class AppendFile {
 public:
  AppendFile() = default;

  // Opens the file, created (mode 0644) when missing; anything but a regular file is
  // refused. Its size at opening comes in `size`.
  static Expected<AppendFile> open(const std::filesystem::path& p, std::uint64_t& size);

  bool is_open() const { return handle_.is_open(); }
  void close() { handle_.close(); }
  // Writes all of `bytes`; on failure `written` tells how many went in before it.
  Status write_all(std::string_view bytes, std::size_t& written);

 private:
  explicit AppendFile(std::intptr_t handle) : handle_(handle) {}
  FileHandle handle_;
};

// std::fopen for a path in the system's own encoding (UTF-16 on Windows, where the
// narrow fopen would take the path in the ANSI code page). nullptr on failure.
std::FILE* open_c_file(const std::filesystem::path& p, const char* mode);

}  // namespace velmora
