#pragma once
// Where the control channel's clients connect: a UNIX-domain socket on POSIX systems, a
// named pipe on Windows (platform/posix, platform/windows). Either side lets only this
// user in. Everything here is used on the channel's I/O context, and every completion
// runs there.

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/system/error_code.hpp>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>

#include "velmora/expected.hpp"

namespace tunedock::control {

using IoDone = std::function<void(boost::system::error_code, std::size_t)>;

// One client's byte stream.
class Connection {
 public:
  virtual ~Connection() = default;
  // Reads some bytes into `buffer` (an error at the stream's end).
  virtual void read_some(boost::asio::mutable_buffer buffer, IoDone done) = 0;
  // Writes some of `buffer`; the buffer must live until `done`.
  virtual void write_some(boost::asio::const_buffer buffer, IoDone done) = 0;
  // Ends the stream; operations under way complete with an error.
  virtual void close() = 0;
};

class Listener {
 public:
  using Accepted = std::function<void(boost::system::error_code, std::unique_ptr<Connection>)>;
  virtual ~Listener() = default;
  // Waits for the next client.
  virtual void accept(Accepted done) = 0;
  // Stops listening and gives the address up; an accept under way completes with
  // operation_aborted.
  virtual void close() = 0;
};

// Listens at `address` (a socket's path; a pipe's name such as \\.\pipe\NAME), open to
// this user alone. An address that another program still listens on is an error.
velmora::Expected<std::unique_ptr<Listener>> listen(boost::asio::io_context& ioc,
                                                    const std::filesystem::path& address);

}  // namespace tunedock::control
