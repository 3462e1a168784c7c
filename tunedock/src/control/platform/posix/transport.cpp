// The control channel on POSIX systems: a UNIX-domain stream socket, mode 0600.

#include "control/transport.hpp"

#include <boost/asio/local/stream_protocol.hpp>
#include <string>
#include <system_error>

namespace tunedock::control {

namespace asio = boost::asio;
using local = asio::local::stream_protocol;
namespace fs = std::filesystem;

namespace {

class SocketConnection final : public Connection {
 public:
  // Takes ownership of an accepted socket; every read and write completes on that socket's I/O
  // context.
  explicit SocketConnection(local::socket sock) : sock_(std::move(sock)) {}
  void read_some(asio::mutable_buffer buffer, IoDone done) override {
    sock_.async_read_some(buffer, std::move(done));
  }
  void write_some(asio::const_buffer buffer, IoDone done) override {
    sock_.async_write_some(buffer, std::move(done));
  }
  // Shutdown comes before close, and both errors are ignored, so close() is harmless on a socket
  // that is already closed.
  void close() override {
    boost::system::error_code ignored;
    sock_.shutdown(local::socket::shutdown_both, ignored);
    sock_.close(ignored);
  }

 private:
  local::socket sock_;
};

class SocketListener final : public Listener {
 public:
  // The acceptor starts unopened; open() must succeed before accept() is used.
  SocketListener(asio::io_context& ioc, fs::path path) : acceptor_(ioc), path_(std::move(path)) {}
  // Closing here also removes the socket file if this listener bound it.
  ~SocketListener() override { close(); }

  velmora::Status open() {
    boost::system::error_code ec;
    const local::endpoint ep(path_.string());
    acceptor_.open(ep.protocol(), ec);
    // The bind is what creates the socket file at `path_`.
    if (!ec) acceptor_.bind(ep, ec);
    if (ec) {
      acceptor_.close(ec);
      return velmora::Error{"cannot listen on " + path_.string() + ": " + ec.message()};
    }
    // Set as soon as the file exists, so a later failure still lets close() (run by the destructor
    // when listen() drops the listener) remove it.
    bound_ = true;
    // Only this user may steer the program; set before listen() so no one connects first.
    std::error_code mode_ec;
    fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace, mode_ec);
    if (mode_ec) return velmora::Error{"cannot restrict " + path_.string() + " to its owner"};
    // The permissions are already replaced, so the first client can only connect after the mode is
    // 0600.
    acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return velmora::Error{"cannot listen on " + path_.string() + ": " + ec.message()};
    return {};
  }

  void accept(Accepted done) override {
    acceptor_.async_accept(
        [done = std::move(done)](boost::system::error_code ec, local::socket sock) {
          if (ec) {
            // On failure the callback gets a null connection.
            done(ec, nullptr);
            return;
          }
          done(ec, std::make_unique<SocketConnection>(std::move(sock)));
        });
  }

  void close() override {
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    // Only a file this listener bound is removed, never one it found already there.
    if (bound_) {
      bound_ = false;
      std::error_code rm;
      fs::remove(path_, rm);
    }
  }

 private:
  local::acceptor acceptor_;
  fs::path path_;
  bool bound_ = false;
};

// Clears a stale socket from an earlier run; refuses anything that is not one, and a
// socket some program still listens on.
velmora::Status clear_stale_socket(const fs::path& path) {
  std::error_code status_ec;
  // symlink_status does not follow links, so a symlink at the path is refused as "not a socket".
  const auto kind = fs::symlink_status(path, status_ec).type();
  // A path whose status cannot be read is treated like an absent one.
  if (status_ec || kind == fs::file_type::not_found) return {};
  if (kind != fs::file_type::socket)
    return velmora::Error{path.string() + " exists and is not a socket"};
  asio::io_context probe_ctx;
  local::socket probe(probe_ctx);
  boost::system::error_code ec;
  // A synchronous probe: a successful connect means a live listener owns the path.
  probe.connect(local::endpoint(path.string()), ec);
  if (!ec) return velmora::Error{"another program is listening on " + path.string()};
  std::error_code rm;
  // The connect failed, so the socket is taken as stale and removed.
  fs::remove(path, rm);
  if (rm)
    return velmora::Error{"cannot remove the stale socket " + path.string() + ": " + rm.message()};
  return {};
}

}  // namespace

velmora::Expected<std::unique_ptr<Listener>> listen(asio::io_context& ioc,
                                                    const fs::path& address) {
  // Stale sockets are cleared before binding, because bind fails on an existing path.
  if (auto st = clear_stale_socket(address); !st) return velmora::Error{st.error()};
  auto listener = std::make_unique<SocketListener>(ioc, address);
  if (auto st = listener->open(); !st) return velmora::Error{st.error()};
  return std::unique_ptr<Listener>(std::move(listener));
}

}  // namespace tunedock::control
