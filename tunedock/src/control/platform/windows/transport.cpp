// The control channel on Windows: a named pipe open to this user alone (its DACL grants
// access to the user's SID and no one else) and to local clients only. Each client gets an
// instance of its own; the next instance is made before a connected one is handed on, so
// a client always finds the name (at worst busy for a moment).

#include "control/transport.hpp"

#include <windows.h>

#include <boost/asio/post.hpp>
#include <boost/asio/windows/overlapped_ptr.hpp>
#include <boost/asio/windows/stream_handle.hpp>
#include <string>

#include "velmora/utf8_path.hpp"
#include "velmora/windows/error.hpp"
#include "velmora/windows/security.hpp"

namespace tunedock::control {

namespace asio = boost::asio;
namespace fs = std::filesystem;
namespace win = velmora::win;

namespace {

// What one instance buffers each way; a client that stops reading fills its side, and the
// channel's own bound on queued lines then drops it.
constexpr DWORD kPipeBufferBytes = 64 * 1024;

boost::system::error_code win32_code(DWORD e) {
  return {static_cast<int>(e), boost::system::system_category()};
}

class PipeConnection final : public Connection {
 public:
  explicit PipeConnection(asio::windows::stream_handle pipe) : pipe_(std::move(pipe)) {}
  void read_some(asio::mutable_buffer buffer, IoDone done) override {
    pipe_.async_read_some(buffer, std::move(done));
  }
  void write_some(asio::const_buffer buffer, IoDone done) override {
    pipe_.async_write_some(buffer, std::move(done));
  }
  void close() override {
    // Closing (not disconnecting) leaves what was written readable by the client.
    boost::system::error_code ignored;
    pipe_.close(ignored);
  }

 private:
  asio::windows::stream_handle pipe_;
};

class PipeListener final : public Listener {
 public:
  PipeListener(asio::io_context& ioc, std::wstring name, std::string shown)
      : ioc_(ioc), name_(std::move(name)), shown_(std::move(shown)) {}
  ~PipeListener() override { close(); }

  // The first instance: it fails when the name is taken, by another program or another
  // run of this one.
  velmora::Status open() {
    auto sd = win::user_only_security();
    if (!sd) return velmora::Error{"cannot listen on " + shown_ + ": " + sd.error()};
    sd_ = std::move(*sd);
    HANDLE first = make_instance(true);
    if (first == INVALID_HANDLE_VALUE) {
      const DWORD e = GetLastError();
      if (e == ERROR_ACCESS_DENIED || e == ERROR_PIPE_BUSY)
        return velmora::Error{"another program is listening on " + shown_};
      return velmora::Error{"cannot listen on " + shown_ + ": " + win::win32_error(e).text()};
    }
    next_ = std::make_shared<asio::windows::stream_handle>(ioc_, first);
    return {};
  }

  void accept(Accepted done) override {
    if (!next_) {
      HANDLE h = make_instance(false);
      if (h == INVALID_HANDLE_VALUE) {
        const auto ec = win32_code(GetLastError());
        asio::post(ioc_, [done = std::move(done), ec] { done(ec, nullptr); });
        return;
      }
      next_ = std::make_shared<asio::windows::stream_handle>(ioc_, h);
    }
    auto pipe = next_;
    asio::windows::overlapped_ptr ov(
        ioc_, [this, pipe, done = std::move(done)](boost::system::error_code ec, std::size_t) {
          if (next_ == pipe) next_.reset();
          if (ec) {
            done(ec, nullptr);
            return;
          }
          // The name stays reachable while this client is served.
          if (!closed_) {
            HANDLE h = make_instance(false);
            if (h != INVALID_HANDLE_VALUE)
              next_ = std::make_shared<asio::windows::stream_handle>(ioc_, h);
          }
          done(ec, std::make_unique<PipeConnection>(std::move(*pipe)));
        });
    const BOOL connected = ConnectNamedPipe(pipe->native_handle(), ov.get());
    const DWORD e = GetLastError();
    if (!connected && e != ERROR_IO_PENDING) {
      // A client that came between the instance's making and this call is connected.
      ov.complete(e == ERROR_PIPE_CONNECTED ? boost::system::error_code{} : win32_code(e), 0);
    } else {
      ov.release();
    }
  }

  void close() override {
    closed_ = true;
    if (next_) {
      boost::system::error_code ignored;
      next_->close(ignored);
    }
  }

 private:
  HANDLE make_instance(bool first) {
    SECURITY_ATTRIBUTES sa{sizeof sa, sd_.get(), FALSE};
    return CreateNamedPipeW(
        name_.c_str(),
        PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
        PIPE_UNLIMITED_INSTANCES, kPipeBufferBytes, kPipeBufferBytes, 0, &sa);
  }

  asio::io_context& ioc_;
  std::wstring name_;
  std::string shown_;
  win::UniqueSecurityDescriptor sd_;
  std::shared_ptr<asio::windows::stream_handle> next_;
  bool closed_ = false;
};

}  // namespace

velmora::Expected<std::unique_ptr<Listener>> listen(asio::io_context& ioc,
                                                    const fs::path& address) {
  const std::string shown = velmora::path_to_utf8(address);
  const std::wstring name = address.wstring();
  if (name.rfind(L"\\\\.\\pipe\\", 0) != 0)
    return velmora::Error{"cannot listen on " + shown + ": not a pipe name (\\\\.\\pipe\\NAME)"};
  auto listener = std::make_unique<PipeListener>(ioc, name, shown);
  if (auto st = listener->open(); !st) return velmora::Error{st.error()};
  return std::unique_ptr<Listener>(std::move(listener));
}

}  // namespace tunedock::control
