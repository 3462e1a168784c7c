/*
 * Writes the bridge's log file. open_log_file opens the file, truncating it, and wraps it in a
 * FileSink, which owns the handle. The sink's LineFormatter stamps each record with the time since
 * the sink was made. format_line builds the text, and the sink writes and flushes it at once.
 */
#include "log_file.hpp"

#include <fmt/format.h>
#include <spdlog/sinks/base_sink.h>

#include <cstdio>
#include <mutex>

#include "velmora/files.hpp"
#include "velmora/log_sinks.hpp"

namespace tabferry {

namespace {

// Writes every line straight through: a line logged just before a crash is on disk.
class FileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit FileSink(std::FILE* f) : f_(f) {}
  // The sink owns the handle and closes it when the last reference goes.
  ~FileSink() override { std::fclose(f_); }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t buf;
    formatter_->format(msg, buf);
    std::fwrite(buf.data(), 1, buf.size(), f_);
    std::fflush(f_);
  }
  void flush_() override { std::fflush(f_); }

 private:
  std::FILE* f_;
};

}  // namespace

std::string format_line(std::chrono::nanoseconds elapsed, std::size_t tid,
                        spdlog::level::level_enum level, std::string_view message) {
  using namespace std::chrono;
  // A record timed before the opening clamps to zero.
  if (elapsed.count() < 0) elapsed = nanoseconds(0);
  // 3,725,042 ms gives h=1, m=2, s=5, ms=42, so "[01:02:05.042]"; hours do not wrap and widen past
  // 99.
  const auto total_ms = duration_cast<milliseconds>(elapsed).count();
  const auto h = total_ms / 3'600'000;
  const auto m = (total_ms / 60'000) % 60;
  const auto s = (total_ms / 1000) % 60;
  const auto ms = total_ms % 1000;
  // The level name is padded to six columns.
  return fmt::format("[{:02}:{:02}:{:02}.{:03}] ({:x}) {:<6} {}\n", h, m, s, ms, tid,
                     velmora::log::level_name(level), message);
}

void LineFormatter::format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) {
  const auto line = format_line(msg.time - opened_, msg.thread_id, msg.level,
                                std::string_view(msg.payload.data(), msg.payload.size()));
  dest.append(line.data(), line.data() + line.size());
}

std::unique_ptr<spdlog::formatter> LineFormatter::clone() const {
  // A copy keeps the same opening time, so its lines count from the same instant.
  return std::make_unique<LineFormatter>(opened_);
}

std::string log_file_name(const std::string& connection_id) {
  return "log" + connection_id + ".txt";
}

spdlog::sink_ptr open_log_file(const std::filesystem::path& path) {
  std::FILE* f = velmora::open_c_file(path, "wb");
  if (!f) return nullptr;
  auto sink = std::make_shared<FileSink>(f);
  sink->set_formatter(std::make_unique<LineFormatter>(spdlog::log_clock::now()));
  return sink;
}

}  // namespace tabferry
