/*
 * Collects what the program logs so tests can check it. LineCollector is an spdlog sink that keeps
 * each message's level and payload text, without the pattern formatting, in a vector. ScopedLog
 * makes one collector, installs it through velmora::log at the given level, and uninstalls logging
 * when it goes out of scope. Tests reach the collector through * or -> and then copy the lines or
 * count them. Worked example: for lines "x", "x " and "x", count("x") gives 2 and
 * count_prefix("x") gives 3.
 */
#pragma once
// Collects the lines logged while a test runs, so tests can check what the tab link said.

#include <spdlog/sinks/base_sink.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "velmora/log.hpp"

namespace tunedock::browser_tabs::testing {

struct LoggedLine {
  spdlog::level::level_enum level;
  std::string text;
};

class LineCollector final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::vector<LoggedLine> lines() {
    std::lock_guard lk(mutex_);
    return lines_;
  }
  void clear() {
    std::lock_guard lk(mutex_);
    lines_.clear();
  }
  std::size_t count(const std::string& text) {
    std::lock_guard lk(mutex_);
    std::size_t n = 0;
    for (const auto& l : lines_) n += l.text == text;
    return n;
  }
  std::size_t count_prefix(const std::string& prefix) {
    std::lock_guard lk(mutex_);
    std::size_t n = 0;
    for (const auto& l : lines_) n += l.text.starts_with(prefix);
    return n;
  }

 protected:
  // base_sink calls this with mutex_ already held, so it takes no lock of its own, unlike the
  // readers above.
  void sink_it_(const spdlog::details::log_msg& msg) override {
    lines_.push_back({msg.level, std::string(msg.payload.data(), msg.payload.size())});
  }
  void flush_() override {}

 private:
  std::vector<LoggedLine> lines_;
};

// Installs a collector for the scope of a test.
class ScopedLog {
 public:
  explicit ScopedLog(spdlog::level::level_enum level = spdlog::level::info)
      : sink_(std::make_shared<LineCollector>()) {
    velmora::log::install({sink_}, level);
  }
  ~ScopedLog() { velmora::log::uninstall(); }
  LineCollector& operator*() { return *sink_; }
  LineCollector* operator->() { return sink_.get(); }

 private:
  std::shared_ptr<LineCollector> sink_;
};

}  // namespace tunedock::browser_tabs::testing
