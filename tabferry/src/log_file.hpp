#pragma once
// The bridge's log file: one line per record, written and flushed at once,
//   [HH:MM:SS.mmm] (thread) LEVEL  message
// with the time elapsed since the file was opened and the OS thread id in hex.

#include <spdlog/formatter.h>
#include <spdlog/sinks/sink.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

namespace tabferry {

class LineFormatter final : public spdlog::formatter {
 public:
  explicit LineFormatter(spdlog::log_clock::time_point opened) : opened_(opened) {}
  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override;
  std::unique_ptr<spdlog::formatter> clone() const override;

 private:
  spdlog::log_clock::time_point opened_;
};

// One formatted line for a record logged `elapsed` after opening by thread `tid`.
std::string format_line(std::chrono::nanoseconds elapsed, std::size_t tid,
                        spdlog::level::level_enum level, std::string_view message);

// "log{id}.txt"
std::string log_file_name(const std::string& connection_id);

// Creates (or truncates) the file and returns a sink writing to it; nullptr when the file
// cannot be opened.
spdlog::sink_ptr open_log_file(const std::filesystem::path& path);

}  // namespace tabferry
