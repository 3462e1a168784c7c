#include "platform/standard_streams.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/write.hpp>
#include <cerrno>
#include <csignal>
#include <optional>
#include <vector>

#include "velmora/os_error.hpp"

namespace tabferry {

ByteSource stdin_source() {
  return [](char* buf, std::size_t n, std::string& error) -> long {
    for (;;) {
      ssize_t r = ::read(STDIN_FILENO, buf, n);
      if (r >= 0) return static_cast<long>(r);
      if (errno == EINTR) continue;
      // A pipe the browser closed is the end of the input, not a failure.
      if (errno == EPIPE) return 0;
      error = velmora::last_os_error_text();
      return -1;
    }
  };
}

ByteSink stdout_sink() {
  return [](std::string_view bytes) -> velmora::Status {
    while (!bytes.empty()) {
      ssize_t r = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
      if (r < 0) {
        if (errno == EINTR) continue;
        return velmora::Error{velmora::last_os_error_text()};
      }
      bytes.remove_prefix(static_cast<std::size_t>(r));
    }
    return velmora::Status::success();
  };
}

namespace {

namespace asio = boost::asio;

// A duplicate of a standard descriptor registered with the loop. Asio makes it
// non-blocking, which the standard descriptor shares (and so may a standard error
// redirected to the same pipe): its flags are given back when the loop is done with it.
class OnLoop {
 public:
  // Nothing when the loop cannot wait for `fd` (epoll refuses regular files).
  static std::optional<OnLoop> make(asio::io_context& ioc, int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    const int copy = ::dup(fd);
    if (flags < 0 || copy < 0) {
      if (copy >= 0) ::close(copy);
      return std::nullopt;
    }
    asio::posix::stream_descriptor d(ioc);
    boost::system::error_code ec;
    d.assign(copy, ec);
    if (ec) {
      ::close(copy);
      return std::nullopt;
    }
    return OnLoop(std::move(d), fd, flags);
  }
  OnLoop(OnLoop&& o) noexcept : d(std::move(o.d)), fd_(o.fd_), flags_(o.flags_) { o.fd_ = -1; }
  OnLoop& operator=(OnLoop&&) = delete;
  ~OnLoop() {
    if (fd_ < 0) return;
    boost::system::error_code ignored;
    d.close(ignored);
    ::fcntl(fd_, F_SETFL, flags_);
  }

  asio::posix::stream_descriptor d;

 private:
  OnLoop(asio::posix::stream_descriptor sd, int fd, int flags)
      : d(std::move(sd)), fd_(fd), flags_(flags) {}
  int fd_;
  int flags_;
};

class DescriptorSource final : public LoopSource {
 public:
  explicit DescriptorSource(OnLoop d) : on_(std::move(d)) {}
  void read(char* buf, std::size_t n, std::function<void(long, std::string)> done) override {
    on_.d.async_read_some(asio::buffer(buf, n),
                          [done = std::move(done)](boost::system::error_code ec, std::size_t k) {
                            if (!ec) return done(static_cast<long>(k), {});
                            // A pipe the browser closed is the end of the input, not a failure.
                            if (ec == asio::error::eof || ec == asio::error::broken_pipe)
                              return done(0, {});
                            done(-1, velmora::os_error_text(ec.value()));
                          });
  }

 private:
  OnLoop on_;
};

class DescriptorSink final : public LoopSink {
 public:
  explicit DescriptorSink(OnLoop d) : on_(std::move(d)) {}
  void write(std::span<const std::string_view> parts,
             std::function<void(velmora::Status)> done) override {
    auto written = [done = std::move(done)](boost::system::error_code ec, std::size_t) {
      if (!ec) return done(velmora::Status::success());
      done(velmora::Error{velmora::os_error_text(ec.value())});
    };
    // The usual write, frames copied together, is one piece: a single buffer is the
    // cheaper write for Asio to carry through.
    if (parts.size() == 1) {
      asio::async_write(on_.d, asio::buffer(parts[0].data(), parts[0].size()), std::move(written));
      return;
    }
    buffers_.clear();
    for (const auto part : parts) buffers_.emplace_back(part.data(), part.size());
    asio::async_write(on_.d, buffers_, std::move(written));
  }

 private:
  OnLoop on_;
  std::vector<asio::const_buffer> buffers_;  // of the write on the way
};

}  // namespace

std::unique_ptr<LoopSource> stdin_on_loop(asio::io_context& ioc) {
  auto d = OnLoop::make(ioc, STDIN_FILENO);
  if (!d) return nullptr;
  return std::make_unique<DescriptorSource>(std::move(*d));
}

std::unique_ptr<LoopSink> stdout_on_loop(asio::io_context& ioc) {
  auto d = OnLoop::make(ioc, STDOUT_FILENO);
  if (!d) return nullptr;
  return std::make_unique<DescriptorSink>(std::move(*d));
}

void keep_running_on_closed_output() {
  std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace tabferry
