/*
 * Tests the log's line format and its file sink. format_line prints elapsed time as
 * hours:minutes:seconds.milliseconds, with hours past 24 not wrapping, sub-millisecond parts
 * dropped and negative times shown as zero. The thread id is printed in lowercase hex, and the
 * level name is padded to a fixed width. The sink from open_log_file is driven through a real
 * spdlog logger. This shows that it truncates an old file, writes each line without an explicit
 * flush, and is null when the file cannot be created.
 */
#include "log_file.hpp"

#include <gtest/gtest.h>
#include <spdlog/logger.h>

#include "velmora/testing.hpp"

namespace tabferry {
namespace {

using namespace std::chrono;

TEST(LogFile, LineFormat) {
  struct Case {
    nanoseconds elapsed;
    std::size_t tid;
    spdlog::level::level_enum level;
    std::string line;
  } cases[] = {
      {milliseconds(1042), 0x2f1c, spdlog::level::info, "[00:00:01.042] (2f1c) INFO   hi\n"},
      {hours(26) + minutes(3) + seconds(4) + milliseconds(5), 1, spdlog::level::err,
       "[26:03:04.005] (1) ERROR  hi\n"},
      {nanoseconds(999'999), 0xabc, spdlog::level::warn, "[00:00:00.000] (abc) WARN   hi\n"},
      {milliseconds(-5), 10, spdlog::level::debug, "[00:00:00.000] (a) DEBUG  hi\n"},
      {hours(100), 10, spdlog::level::trace, "[100:00:00.000] (a) TRACE  hi\n"},
      {seconds(1), 1, spdlog::level::critical, "[00:00:01.000] (1) ERROR  hi\n"},
      // Not a record's level: named as the tunedock log names it.
      {seconds(1), 1, spdlog::level::off, "[00:00:01.000] (1) ERROR  hi\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_line(c.elapsed, c.tid, c.level, "hi"), c.line);
}

TEST(LogFile, WritesEachLineAtOnceAndTruncates) {
  velmora::testing::TempDir dir;
  // The id is placed between "log" and ".txt".
  auto path = dir / log_file_name("5-6");
  EXPECT_EQ(path.filename(), "log5-6.txt");
  velmora::testing::write_text(path, "old content\n");
  auto sink = open_log_file(path);
  ASSERT_TRUE(sink);
  spdlog::logger lg("tabferry", sink);
  lg.info("first {}", 1);
  // No flush asked for: the line must be in the file already.
  auto text = velmora::testing::read_text(path);
  EXPECT_NE(text.find("INFO   first 1\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("old content"), std::string::npos);
  EXPECT_EQ(text.front(), '[');
}

TEST(LogFile, UnwritablePlaceGivesNoSink) {
  velmora::testing::TempDir dir;
  // A file where the folder should be.
  velmora::testing::write_text(dir / "blocker", "x");
  // The folder named "blocker" is a regular file, so the log cannot be created there and the sink
  // comes back null.
  EXPECT_EQ(open_log_file(dir / "blocker" / "log1-2.txt"), nullptr);
}

}  // namespace
}  // namespace tabferry
