#pragma once
// The process's standard input and output as raw byte streams.

#include "framing.hpp"

namespace tabferry {

// Standard input; a pipe whose writer has gone reads as the end of the input.
ByteSource stdin_source();
// Standard output, written whole and unbuffered.
ByteSink stdout_sink();

}  // namespace tabferry
