/*
 * POSIX file access: reading whole regular files or streaming them, and replacing a file's
 * contents atomically through a temporary sibling. It also removes files and opens append-only
 * files along with their starting size. Readers share open_regular, which refuses anything but a
 * regular file, and read_some, which retries interrupted reads. Failures return the system's
 * message and number as text.
 */
#include "velmora/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "velmora/os_error.hpp"

namespace velmora {

namespace {

// Opens without blocking (a FIFO would wait for a writer) and keeps regular files only.
Expected<int> open_regular(const std::filesystem::path& p, struct stat& st) {
  int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Error{last_os_error_text()};
  if (::fstat(fd, &st) != 0) {
    auto e = last_os_error_text();
    ::close(fd);
    return Error{e};
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    if (S_ISDIR(st.st_mode)) return Error{os_error_text(EISDIR)};
    return Error{"not a regular file"};
  }
  return fd;
}

// Returns 0 only at end of file. EINTR is retried, and any other error becomes text.
Expected<std::size_t> read_some(int fd, char* buf, std::size_t n) {
  for (;;) {
    ssize_t got = ::read(fd, buf, n);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return Error{last_os_error_text()};
  }
}

}  // namespace

Expected<std::string> read_file(const std::filesystem::path& p) {
  struct stat st {};
  auto fd = open_regular(p, st);
  if (!fd) return Error{fd.error()};
  std::string out;
  // Reads until end of file instead of taking st_size as the length.
  char buf[65536];
  for (;;) {
    auto n = read_some(*fd, buf, sizeof buf);
    if (!n) {
      ::close(*fd);
      return Error{n.error()};
    }
    if (*n == 0) break;
    out.append(buf, *n);
  }
  ::close(*fd);
  return out;
}

// Setting -1 makes a second close do nothing.
void FileHandle::close() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  handle_ = -1;
}

Expected<ReadFile> ReadFile::open(const std::filesystem::path& p) {
  struct stat st {};
  auto fd = open_regular(p, st);
  if (!fd) return Error{fd.error()};
  // The size is taken once, at open.
  return ReadFile(*fd, static_cast<std::uint64_t>(st.st_size));
}

Expected<std::size_t> ReadFile::read(char* buf, std::size_t n) {
  return read_some(static_cast<int>(handle_.get()), buf, n);
}

Status write_file_atomic(const std::filesystem::path& p, std::string_view bytes) {
  // The temporary sits in the same folder, so rename stays on one file system and swaps the target
  // in one step. Readers see either the old file or the new one, never a part of it.
  std::string tmpl = (p.parent_path() / (p.filename().string() + ".tmp-XXXXXX")).string();
  int fd = ::mkstemp(tmpl.data());
  if (fd < 0) return Error{last_os_error_text()};
  auto fail = [&](int code) {
    ::close(fd);
    ::unlink(tmpl.c_str());
    return Status(Error{os_error_text(code)});
  };
  // mkstemp creates 0600; settings are ordinary user files.
  ::fchmod(fd, 0644);
  std::size_t off = 0;
  while (off < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    off += static_cast<std::size_t>(n);
  }
  // fsync before rename puts the data on disk before the name points to it.
  if (::fsync(fd) != 0) return fail(errno);
  // A failed close is not followed by a second close, so fail is not used here.
  if (::close(fd) != 0) {
    int e = errno;
    ::unlink(tmpl.c_str());
    return Error{os_error_text(e)};
  }
  if (::rename(tmpl.c_str(), p.c_str()) != 0) {
    int e = errno;
    ::unlink(tmpl.c_str());
    return Error{os_error_text(e)};
  }
  return {};
}

Status remove_file(const std::filesystem::path& p) {
  // A file that is already gone counts as removed.
  if (::unlink(p.c_str()) != 0 && errno != ENOENT) return Error{last_os_error_text()};
  return {};
}

Expected<AppendFile> AppendFile::open(const std::filesystem::path& p, std::uint64_t& size) {
  // O_APPEND puts every write at the current end, and size reports what the file already held so
  // the caller can keep a limit.
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return Error{last_os_error_text()};
  AppendFile file(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Error{last_os_error_text()};
  if (!S_ISREG(st.st_mode)) return Error{os_error_text(EISDIR)};
  size = static_cast<std::uint64_t>(st.st_size);
  return file;
}

// written counts the bytes accepted even when an error ends the loop, so a caller can keep only
// the rest.
Status AppendFile::write_all(std::string_view bytes, std::size_t& written) {
  written = 0;
  while (written < bytes.size()) {
    ssize_t n =
        ::write(static_cast<int>(handle_.get()), bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error{last_os_error_text()};
    }
    written += static_cast<std::size_t>(n);
  }
  return {};
}

std::FILE* open_c_file(const std::filesystem::path& p, const char* mode) {
  return std::fopen(p.c_str(), mode);
}

}  // namespace velmora
