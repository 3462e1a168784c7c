/*
 * Turns each log record into one line of UTC time, level, target and message, with control
 * characters escaped. StreamSink writes lines to a C stream and passes failures to its reporter.
 * OneFileSink keeps one file under a size limit by deleting it and starting anew. It holds lines
 * it could not write in pending_, which is retried with the next record and trimmed from its
 * oldest end. Failure reports quote the line and describe the record.
 */
#include "velmora/log_sinks.hpp"

#include <spdlog/fmt/fmt.h>

#include <algorithm>
#include <string_view>

#include "velmora/os_error.hpp"
#include "velmora/text.hpp"
#include "velmora/time.hpp"

namespace velmora::log {

// Both err and critical are shown as ERROR.
std::string_view level_name(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace:
      return "TRACE";
    case spdlog::level::debug:
      return "DEBUG";
    case spdlog::level::info:
      return "INFO";
    case spdlog::level::warn:
      return "WARN";
    case spdlog::level::err:
    case spdlog::level::critical:
      return "ERROR";
    default:
      // No record is logged at any other level; one that were would not be played down.
      return "ERROR";
  }
}

namespace {

// {:?} quotes and escapes the texts, so the description stays on one line.
std::string describe_record(const spdlog::details::log_msg& msg) {
  return fmt::format("level {}, target {}, message {:?}", level_name(msg.level),
                     std::string_view(msg.logger_name.data(), msg.logger_name.size()),
                     std::string_view(msg.payload.data(), msg.payload.size()));
}

}  // namespace

void LineFormatter::format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) {
  // One record, one line: texts from files and peers reach many messages, and a line
  // break or an escape sequence among them must not forge a line or hide one.
  std::string_view payload(msg.payload.data(), msg.payload.size());
  std::string escaped;
  // The payload is copied only when it holds a control byte; otherwise it is written as given.
  if (std::any_of(payload.begin(), payload.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F;
      })) {
    escaped = escape_control(payload);
    payload = escaped;
  }
  const UtcTime t = utc_time(msg.time);
  // Fields are zero-padded: [year-month-day][hour:minute:second][LEVEL][target] message.
  fmt::format_to(std::back_inserter(dest), "[{:04}-{:02}-{:02}][{:02}:{:02}:{:02}][{}][{}] {}\n",
                 t.year, t.month, t.day, t.hour, t.minute, t.second, level_name(msg.level),
                 std::string_view(msg.logger_name.data(), msg.logger_name.size()), payload);
}

// format uses no state of the formatter, so a new one serves as a copy.
std::unique_ptr<spdlog::formatter> LineFormatter::clone() const {
  return std::make_unique<LineFormatter>();
}

// Flushes at once so the report is not left in a buffer when the process ends.
void report_to_stderr(const std::string& text) {
  std::fputs(text.c_str(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

// ---- StreamSink

StreamSink::StreamSink(std::FILE* stream, ErrorReporter report)
    : stream_(stream), report_(std::move(report)) {
  formatter_ = std::make_unique<LineFormatter>();
}

void StreamSink::sink_it_(const spdlog::details::log_msg& msg) {
  spdlog::memory_buf_t line;
  formatter_->format(msg, line);
  // errno is cleared so that a failure which sets no errno does not report a stale one.
  errno = 0;
  bool ok = std::fwrite(line.data(), 1, line.size(), stream_) == line.size();
  // The flush runs even after a failed write, and either failure marks the line as failed.
  ok = (std::fflush(stream_) == 0) && ok;
  if (!ok) {
    report_(fmt::format("Error performing logging. line {:?}, record ({}), error: {}",
                        std::string_view(line.data(), line.size()), describe_record(msg),
                        last_os_error_text()));
    // Clears the stream's error flag so the next record is judged on its own.
    std::clearerr(stream_);
  }
}

void StreamSink::flush_() {
  std::fflush(stream_);
}

// ---- OneFileSink

OneFileSink::OneFileSink(std::filesystem::path file, std::size_t max_bytes, ErrorReporter report)
    : path_(std::move(file)), max_(max_bytes), report_(std::move(report)) {
  formatter_ = std::make_unique<LineFormatter>();
}

OneFileSink::~OneFileSink() = default;

Expected<std::shared_ptr<OneFileSink>> OneFileSink::open(std::filesystem::path file,
                                                         std::size_t max_bytes,
                                                         ErrorReporter report) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return Error{ec.message() + " (os error " + std::to_string(ec.value()) + ")"};
  std::shared_ptr<OneFileSink> s(new OneFileSink(std::move(file), max_bytes, std::move(report)));
  if (auto st = s->open_file(); !st) return Error{st.error()};
  // A file already at or over the limit is emptied before any record is written.
  if (s->size_ >= s->max_) {
    if (auto st = s->rotate(); !st) return Error{st.error()};
  }
  return s;
}

Status OneFileSink::open_file() {
  std::uint64_t size = 0;
  auto file = AppendFile::open(path_, size);
  if (!file) return Error{file.error()};
  file_ = std::move(*file);
  size_ = static_cast<std::size_t>(size);
  return {};
}

// Deletes the file and opens a new empty one; earlier lines are not kept anywhere.
Status OneFileSink::rotate() {
  file_.close();
  if (auto st = remove_file(path_); !st) return st;
  return open_file();
}

Status OneFileSink::flush_pending() {
  if (pending_.empty()) return {};
  // After a failure the file is closed, so the next record reopens it here.
  if (!file_.is_open()) {
    if (auto st = open_file(); !st) return st;
  }
  // Only a non-empty file is rotated. With max 1000, size 900 and 200 bytes pending, the file is
  // deleted first. Into an empty file, a larger batch is written whole.
  if (size_ != 0 && size_ + pending_.size() > max_) {
    if (auto st = rotate(); !st) return st;
  }
  std::size_t off = 0;
  if (auto st = file_.write_all(pending_, off); !st) {
    // Keep only what was not written; the file keeps what was.
    size_ += off;
    pending_.erase(0, off);
    return st;
  }
  size_ += pending_.size();
  pending_.clear();
  return {};
}

// With max 10 and "aaaa\nbbbbbbbb\n" (14 bytes), the first line goes and 9 bytes remain. Text with
// no newline, or one line longer than max, is dropped entirely.
void OneFileSink::cap_pending() {
  // Drop the oldest whole lines until what waits fits in one file.
  while (pending_.size() > max_) {
    auto nl = pending_.find('\n');
    if (nl == std::string::npos || nl + 1 >= pending_.size()) {
      pending_.clear();
      return;
    }
    pending_.erase(0, nl + 1);
  }
}

void OneFileSink::sink_it_(const spdlog::details::log_msg& msg) {
  spdlog::memory_buf_t line;
  formatter_->format(msg, line);
  pending_.append(line.data(), line.size());
  if (auto st = flush_pending(); !st) {
    // Closing makes the next record start with a new open.
    file_.close();
    cap_pending();
    report_(fmt::format("Error performing logging. line {:?}, record ({}), error: {}",
                        std::string_view(line.data(), line.size()), describe_record(msg),
                        st.error()));
  }
}

// Records are written with direct write calls, so nothing waits except in pending_, which only a
// new record retries.
void OneFileSink::flush_() {}

}  // namespace velmora::log
