#pragma once
// The bridge's whole life: settle the configuration, open the log, name the browser,
// install the window monitor, start the links and the two stream loops, and once the
// input has ended stop the links and let the writer drain what is queued.

#include <boost/asio/io_context.hpp>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "config.hpp"
#include "framing.hpp"
#include "platform/process_table.hpp"
#include "platform/window_functions.hpp"

namespace tabferry {

inline constexpr std::size_t kChannelCapacity = 256;
// The threads that run the I/O loop while a thread of its own reads standard input or
// writes standard output; with both on the loop, one thread runs everything.
inline constexpr int kWorkerThreads = 2;

struct BridgeEnv {
  EnvLookup env;
  ProcessTable* processes = nullptr;
  WindowFunctions* windows = nullptr;
  std::function<std::optional<std::string>()> config_app_ws;
  std::uint32_t pid = 0;
  std::uint64_t now_ms = 0;
  std::filesystem::path log_dir;  // the working directory
  ByteSource in;
  ByteSink out;
  // Standard input and output on the I/O loop where it can wait for them (nullptr, or
  // no function: `in` and `out` on threads of their own).
  std::function<std::unique_ptr<LoopSource>(boost::asio::io_context&)> loop_in;
  std::function<std::unique_ptr<LoopSink>(boost::asio::io_context&)> loop_out;
};

struct BridgeOutcome {
  // Set when the program must end with code 1: the description for standard error.
  std::optional<std::string> fatal;
  // The reader failed by itself; threads may still run, so the process must end at once.
  bool abandoned = false;
};

BridgeOutcome run_bridge(boost::asio::io_context& ioc, BridgeEnv env);

}  // namespace tabferry
