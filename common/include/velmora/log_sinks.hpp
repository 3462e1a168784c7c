#pragma once
// The outputs of tunedock's log: lines of the form
//   [2026-03-01][09:15:02][ERROR][tunedock_lib] message
// in UTC, to standard output and to one log file that is deleted and started anew
// instead of growing past a maximum size.

#include <spdlog/formatter.h>
#include <spdlog/sinks/base_sink.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "velmora/expected.hpp"
#include "velmora/files.hpp"

namespace velmora::log {

// The name a log line gives a record's level: "ERROR" (critical records too), "WARN",
// "INFO", "DEBUG" or "TRACE"; any other value reads "ERROR".
std::string_view level_name(spdlog::level::level_enum level);

// "[YYYY-MM-DD][HH:MM:SS][LEVEL][target] message\n", time in UTC.
class LineFormatter final : public spdlog::formatter {
 public:
  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override;
  std::unique_ptr<spdlog::formatter> clone() const override;
};

// Where failures of an output are reported ("Error performing logging. ..."); standard
// error by default, replaceable in tests.
using ErrorReporter = std::function<void(const std::string&)>;
void report_to_stderr(const std::string& text);

// Writes each line to a stdio stream and flushes it.
class StreamSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit StreamSink(std::FILE* stream, ErrorReporter report = report_to_stderr);

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override;

 private:
  std::FILE* stream_;
  ErrorReporter report_;
};

// The log file: appended to, flushed line by line, and when the next line would take it
// past `max_bytes` (and it is not empty) deleted and started anew. A line that cannot be
// written stays pending and goes ahead of the next one; what is pending never exceeds
// `max_bytes` (the oldest whole lines are dropped first).
class OneFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  // Opens (creating folders as needed) and applies the start-up rule: a file already at
  // `max_bytes` or more is started anew. An error text when that fails.
  static Expected<std::shared_ptr<OneFileSink>> open(std::filesystem::path file,
                                                     std::size_t max_bytes,
                                                     ErrorReporter report = report_to_stderr);
  ~OneFileSink() override;

  std::size_t current_size() const { return size_; }
  std::size_t pending_bytes() const { return pending_.size(); }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override;

 private:
  OneFileSink(std::filesystem::path file, std::size_t max_bytes, ErrorReporter report);
  Status open_file();
  Status rotate();
  Status flush_pending();
  void cap_pending();

  std::filesystem::path path_;
  std::size_t max_;
  ErrorReporter report_;
  AppendFile file_;
  std::size_t size_ = 0;
  std::string pending_;
};

}  // namespace velmora::log
