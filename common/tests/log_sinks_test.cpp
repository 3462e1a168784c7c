/*
 * Tests the log line formatter, the level names, the one-file sink and the logging facade's
 * threshold. The sink keeps a single file under a byte limit, starting it anew when the next line
 * would pass that limit, and it holds lines back after a failed write. Helpers build spdlog
 * records at the fixed time kWhen and the matching expected line, so each test can set line sizes
 * to the exact byte.
 */
#include "velmora/log_sinks.hpp"

#include <gtest/gtest.h>
#include <spdlog/details/log_msg.h>

#include <filesystem>
#include <string>
#include <vector>

#include "velmora/log.hpp"
#include "velmora/testing.hpp"

namespace {

namespace fs = std::filesystem;
using velmora::log::OneFileSink;
using velmora::testing::read_text;
using velmora::testing::TempDir;
using velmora::testing::write_text;

// The sink's byte limit, passed to every open in these tests.
constexpr std::size_t kMax = 40000;

// 2026-03-01 23:30:05 UTC
const auto kWhen = std::chrono::system_clock::time_point(std::chrono::seconds(1772407805));

// The default level and target match the prefix that line_of writes, so record(text) formats to
// exactly line_of(text).
spdlog::details::log_msg record(const std::string& text,
                                spdlog::level::level_enum lvl = spdlog::level::info,
                                const char* target = "tunedock_lib") {
  return spdlog::details::log_msg(kWhen, spdlog::source_loc{}, target, lvl, text);
}

std::string line_of(const std::string& text) {
  return "[2026-03-01][23:30:05][INFO][tunedock_lib] " + text + "\n";
}

// A message whose formatted line is exactly `n` bytes long.
std::string message_for_line_size(std::size_t n) {
  // line_of("") is 44 bytes (the prefix plus the newline), so n must be at least 44; for example,
  // n = 60 gives 16 x's.
  return std::string(n - line_of("").size(), 'x');
}

TEST(LogFormat, LineTemplateInUtc) {
  // A zone other than UTC is set, and tzset makes the C library take it up, so the expected UTC
  // stamps would fail if the formatter used local time.
  velmora::testing::ScopedEnv tz("TZ", "America/Los_Angeles");
  tzset();
  velmora::log::LineFormatter f;
  struct Case {
    spdlog::level::level_enum lvl;
    const char* target;
    std::string msg;
    std::string want;
  };
  const Case cases[] = {
      {spdlog::level::err, "tunedock_lib", "media keys not intercepted: engine thread died",
       "[2026-03-01][23:30:05][ERROR][tunedock_lib] media keys not intercepted: engine thread "
       "died\n"},
      // A text from a file or a peer cannot make a second line or send escape sequences.
      {spdlog::level::warn, "tunedock_lib::settings",
       "ignoring invalid settings.json: unknown variant "
       "`x\n[2026-01-01][00:00:00][ERROR][tunedock_lib] "
       "forged\x1b[2J\r\x7f`",
       "[2026-03-01][23:30:05][WARN][tunedock_lib::settings] ignoring invalid settings.json: "
       "unknown variant `x\\n[2026-01-01][00:00:00][ERROR][tunedock_lib] "
       "forged\\x1b[2J\\r\\x7f`\n"},
      {spdlog::level::info, "x", "caf\xc3\xa9 \\n stays",
       "[2026-03-01][23:30:05][INFO][x] caf\xc3\xa9 \\n stays\n"},
      {spdlog::level::info, "x", "", "[2026-03-01][23:30:05][INFO][x] \n"},
  };
  // Beyond the escaping shown, UTF-8 bytes and a backslash already in the text pass through
  // unchanged, and an empty message still keeps the space after the prefix.
  for (const auto& c : cases) {
    spdlog::memory_buf_t buf;
    f.format(record(c.msg, c.lvl, c.target), buf);
    EXPECT_EQ(std::string(buf.data(), buf.size()), c.want);
  }
}

TEST(LogFormat, LevelNames) {
  const std::pair<spdlog::level::level_enum, std::string_view> cases[] = {
      {spdlog::level::trace, "TRACE"},
      {spdlog::level::debug, "DEBUG"},
      {spdlog::level::info, "INFO"},
      {spdlog::level::warn, "WARN"},
      {spdlog::level::err, "ERROR"},
      {spdlog::level::critical, "ERROR"},
      // No record's level: not played down.
      {spdlog::level::off, "ERROR"},
      {static_cast<spdlog::level::level_enum>(42), "ERROR"},
  };
  // Critical, off and an out-of-range value all map to ERROR.
  for (const auto& [level, name] : cases)
    EXPECT_EQ(velmora::log::level_name(level), name) << static_cast<int>(level);
}

class OneFile : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path file = dir / "logs" / "Velmora Media Controller.log";
  std::vector<std::string> reports;

  // Error reports from the sink are collected in reports; on a failed open the test fails and null
  // is returned.
  std::shared_ptr<OneFileSink> open() {
    auto s = OneFileSink::open(file, kMax, [this](const std::string& r) { reports.push_back(r); });
    EXPECT_TRUE(s.ok()) << (s.ok() ? "" : s.error());
    return s.ok() ? *s : nullptr;
  }
};

TEST_F(OneFile, StartUpCreatesFolderAndKeepsOrStartsAnew) {
  struct Case {
    std::optional<std::size_t> existing;  // size of the file found at start-up
    std::size_t size_after_open;
  };
  // A file under kMax is kept as it is; at kMax or above it is emptied at start-up, and a missing
  // folder and file are created.
  const Case cases[] = {{std::nullopt, 0}, {39999, 39999}, {40000, 0}, {50000, 0}};
  for (const auto& c : cases) {
    fs::remove_all(dir / "logs");
    if (c.existing) {
      fs::create_directories(file.parent_path());
      write_text(file, std::string(*c.existing, 'a'));
    }
    auto s = open();
    ASSERT_TRUE(s);
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(fs::file_size(file), c.size_after_open);
    EXPECT_EQ(s->current_size(), c.size_after_open);
  }
}

TEST_F(OneFile, StartsAnewWhenTheNextLineWouldPassTheLimit) {
  fs::create_directories(file.parent_path());
  // 39950 bytes plus a 60-byte line is 40010, which is over kMax, so the file starts anew holding
  // only that line.
  write_text(file, std::string(39950, 'a'));
  auto s = open();
  auto msg = message_for_line_size(60);
  s->log(record(msg));
  EXPECT_EQ(read_text(file), line_of(msg));

  // Exactly reaching the limit is allowed; the next line starts anew.
  fs::remove(file);
  s = open();
  // (kMax - 60) + 60 fills the file to exactly kMax.
  auto fill = message_for_line_size(kMax - 60);
  s->log(record(fill));
  s->log(record(msg));
  EXPECT_EQ(fs::file_size(file), kMax);
  s->log(record("next"));
  EXPECT_EQ(read_text(file), line_of("next"));
}

TEST_F(OneFile, OverlongLineIsWrittenWholeIntoAnEmptyFile) {
  auto s = open();
  // A line longer than kMax is not cut; it goes whole into the empty file, and the next line
  // starts it anew.
  auto big = message_for_line_size(kMax + 100);
  s->log(record(big));
  EXPECT_EQ(fs::file_size(file), kMax + 100);
  s->log(record("after"));
  EXPECT_EQ(read_text(file), line_of("after"));
}

TEST_F(OneFile, FailedWriteKeepsTheLineForLaterAndCapsWhatWaits) {
  fs::create_directories(file.parent_path());
  write_text(file, std::string(39990, 'a'));
  auto s = open();
  // Make rotation impossible: the folder is replaced by a plain file.
  fs::remove_all(file.parent_path());
  // With a plain file where the folder was, the write fails, so the callback gets one report that
  // starts with "Error performing logging." and includes the line.
  write_text(file.parent_path(), "in the way");
  s->log(record("first"));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].rfind("Error performing logging.", 0), 0u) << reports[0];
  EXPECT_NE(reports[0].find("first"), std::string::npos);

  // Lines pile up but never beyond one file's worth.
  for (int i = 0; i < 2000; ++i) s->log(record("filler line " + std::to_string(i)));
  // 2000 lines of about 60 bytes would be far over kMax, so the held bytes stop at most at kMax
  // and still within 200 of it.
  EXPECT_LE(s->pending_bytes(), kMax);
  EXPECT_GT(s->pending_bytes(), kMax - 200);

  // Once the folder is back, what waited goes out ahead of the new line.
  fs::remove(file.parent_path());
  fs::create_directories(file.parent_path());
  // This call retries: the held lines, including the newest filler, are written first, with
  // "recovered" last.
  s->log(record("recovered"));
  auto text = read_text(file);
  EXPECT_EQ(s->pending_bytes(), 0u);
  EXPECT_NE(text.find(line_of("filler line 1999")), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - line_of("recovered").size()), line_of("recovered"));
  // What waited plus the new line go out as one write into the fresh file.
  EXPECT_LE(text.size(), kMax + line_of("recovered").size());
}

TEST(LogFacade, ThresholdInfoDropsDebugAndTraceEverywhere) {
  TempDir dir;
  auto file = OneFileSink::open(dir / "t.log", kMax);
  ASSERT_TRUE(file.ok());
  auto early = velmora::log::target("test::made_before_install");
  // A logger made before install and one made after it both follow the info threshold, so debug
  // and trace are dropped from each; the file is read only after uninstall.
  velmora::log::install({*file}, spdlog::level::info);
  auto late = velmora::log::target("test::made_after_install");
  early->debug("hidden debug");
  early->trace("hidden trace");
  early->info("early info");
  late->warn("late warn {}", 7);
  late->error("late error");
  velmora::log::uninstall();
  auto text = read_text(dir / "t.log");
  EXPECT_EQ(text.find("hidden"), std::string::npos);
  EXPECT_NE(text.find("[INFO][test::made_before_install] early info\n"), std::string::npos);
  EXPECT_NE(text.find("[WARN][test::made_after_install] late warn 7\n"), std::string::npos);
  EXPECT_NE(text.find("[ERROR][test::made_after_install] late error\n"), std::string::npos);
}

}  // namespace
