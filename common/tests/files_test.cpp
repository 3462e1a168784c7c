#include "velmora/files.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

#include "velmora/testing.hpp"

namespace {

// What is left to read of `f`, or "error: …".
std::string rest_of(velmora::ReadFile& f) {
  std::string out;
  char buf[16];
  for (;;) {
    auto n = f.read(buf, sizeof buf);
    if (!n) return "error: " + n.error();
    if (*n == 0) return out;
    out.append(buf, *n);
  }
}

// A moved file takes its handle along: the object it came from, once gone, must not close
// it, and a file moved over another closes that one and reads on from the new one.
TEST(Files, AMovedFileKeepsItsHandle) {
  velmora::testing::TempDir dir;
  velmora::testing::write_text(dir / "a.txt", "alpha");
  velmora::testing::write_text(dir / "b.txt", "beta");

  velmora::ReadFile kept;
  {
    auto opened = velmora::ReadFile::open(dir / "a.txt");
    ASSERT_TRUE(opened) << opened.error();
    velmora::ReadFile middle(std::move(*opened));
    kept = std::move(middle);
  }
  velmora::ReadFile& same = kept;
  kept = std::move(same);
  EXPECT_EQ(kept.size(), 5u);
  EXPECT_EQ(rest_of(kept), "alpha");

  {
    auto other = velmora::ReadFile::open(dir / "b.txt");
    ASSERT_TRUE(other) << other.error();
    kept = std::move(*other);
  }
  EXPECT_EQ(kept.size(), 4u);
  EXPECT_EQ(rest_of(kept), "beta");

  std::uint64_t size = 0;
  auto log = velmora::AppendFile::open(dir / "a.txt", size);
  ASSERT_TRUE(log) << log.error();
  EXPECT_EQ(size, 5u);
  velmora::AppendFile writer;
  {
    velmora::AppendFile middle(std::move(*log));
    EXPECT_FALSE(log->is_open());
    writer = std::move(middle);
  }
  ASSERT_TRUE(writer.is_open());
  std::size_t written = 0;
  ASSERT_TRUE(writer.write_all("+", written));
  EXPECT_EQ(written, 1u);
  writer.close();
  EXPECT_FALSE(writer.is_open());
  EXPECT_EQ(velmora::testing::read_text(dir / "a.txt"), "alpha+");
}

}  // namespace
