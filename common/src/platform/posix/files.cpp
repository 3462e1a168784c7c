#include "velmora/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "velmora/os_error.hpp"

namespace velmora {

Expected<std::string> read_file(const std::filesystem::path& p) {
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Error{last_os_error_text()};
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    auto e = last_os_error_text();
    ::close(fd);
    return Error{e};
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return Error{os_error_text(EISDIR)};
  }
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      auto e = last_os_error_text();
      ::close(fd);
      return Error{e};
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

Status write_file_atomic(const std::filesystem::path& p, std::string_view bytes) {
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
  if (::fsync(fd) != 0) return fail(errno);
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

std::FILE* open_c_file(const std::filesystem::path& p, const char* mode) {
  return std::fopen(p.c_str(), mode);
}

}  // namespace velmora
