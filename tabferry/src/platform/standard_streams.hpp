#pragma once
// The program's standard input and output as byte streams: the browser's end of the
// native-messaging connection.

#include <cstddef>
#include <functional>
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

// A browser that has gone makes writes to standard output fail; that is an error the
// writer logs, not a reason for the system to end the process. Called once at the start.
void keep_running_on_closed_output();

}  // namespace tabferry
