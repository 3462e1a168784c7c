#pragma once
// The program's standard input and output as byte streams: the browser's end of the
// native-messaging connection.

#include <boost/asio/io_context.hpp>
#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "velmora/expected.hpp"

namespace tabferry {

// Reads up to `n` bytes into `buf`: the count read (0 at the end of input), or -1 with
// the error text set.
using ByteSource = std::function<long(char* buf, std::size_t n, std::string& error)>;
// Writes all of `bytes`; an error text on failure.
using ByteSink = std::function<velmora::Status(std::string_view bytes)>;

// Standard input; a pipe the browser closed reads as the end of the input.
ByteSource stdin_source();
// Standard output.
ByteSink stdout_sink();

// Standard input read by the I/O loop, without a thread of its own.
class LoopSource {
 public:
  virtual ~LoopSource() = default;
  // Reads up to `n` bytes into `buf`; `done` runs on the loop with the count read (0 at
  // the end of input), or -1 and the error's text.
  virtual void read(char* buf, std::size_t n, std::function<void(long, std::string)> done) = 0;
};

// Standard output written by the I/O loop.
class LoopSink {
 public:
  virtual ~LoopSink() = default;
  // Writes all of `parts`, one after the other, in one gathered write where the system
  // has one; they stay valid until `done` runs on the loop.
  virtual void write(std::span<const std::string_view> parts,
                     std::function<void(velmora::Status)> done) = 0;
};

// Standard input and output for the loop, or nullptr where the loop cannot wait for them
// (a regular file; an anonymous pipe on Windows): a thread then reads or writes them with
// the blocking calls above.
std::unique_ptr<LoopSource> stdin_on_loop(boost::asio::io_context& ioc);
std::unique_ptr<LoopSink> stdout_on_loop(boost::asio::io_context& ioc);

// A browser that has gone makes writes to standard output fail; that is an error the
// writer logs, not a reason for the system to end the process. Called once at the start.
void keep_running_on_closed_output();

}  // namespace tabferry
