// The frames between the program and its page host: a stream cut anywhere still gives
// each frame whole and in order; a length over the limit, or garbage read as one, ends
// the stream; a stream that ends inside a frame says so.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/gtk/page_frames.hpp"

namespace {

using tunedock::shell::gtk::frame;
using tunedock::shell::gtk::FrameReader;

// Drains every whole frame the reader holds; next() returns empty once only a partial frame or
// nothing remains.
std::vector<std::string> all(FrameReader& r) {
  std::vector<std::string> out;
  while (auto f = r.next()) out.push_back(*f);
  return out;
}

// Pieces of 1, 3, 4 and 5 bytes cut the stream at many different points, including inside frame
// headers. One whole piece feeds it all at once, and the empty body must still come out as a frame
// of its own.
TEST(PageFrames, AStreamCutAnywhereGivesEachFrameWholeAndInOrder) {
  const std::vector<std::string> bodies{"{\"a\":1}", "", std::string(70000, 'x'), "{}"};
  std::string stream;
  for (const auto& b : bodies) stream += frame(b);
  for (std::size_t piece : {std::size_t(1), std::size_t(3), std::size_t(4), std::size_t(5),
                            std::size_t(4096), stream.size()}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    FrameReader r;
    std::vector<std::string> got;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
      ASSERT_TRUE(r.feed(std::string_view(stream).substr(at, piece)));
      for (auto& f : all(r)) got.push_back(std::move(f));
    }
    EXPECT_EQ(got, bodies);
    // After the last piece no partial frame may remain.
    EXPECT_FALSE(r.mid_frame());
  }
}

// A reader with a limit of 64 refuses a 65-byte body. Bytes that are not a frame are read as a
// huge length and refused the same way. After a refusal, every later feed fails, but frames
// already read are kept.
TEST(PageFrames, ALengthOverTheLimitOrGarbageEndsTheStream) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  for (const auto& c : {Case{"one byte over", frame(std::string(65, 'y'))},
                        Case{"garbage", std::string("GET / HTTP/1.1\r\n\r\n")},
                        Case{"all ones", std::string(8, '\xff')}}) {
    SCOPED_TRACE(c.what);
    FrameReader r(64);
    ASSERT_TRUE(r.feed(frame("ok")));
    auto st = r.feed(c.bytes);
    ASSERT_FALSE(st);
    EXPECT_NE(st.error().find("over the limit of 64"), std::string::npos) << st.error();
    EXPECT_FALSE(r.feed(frame("later"))) << "nothing after it is read";
    EXPECT_EQ(all(r), std::vector<std::string>{"ok"}) << "what came before is kept";
  }
  FrameReader r(64);
  EXPECT_TRUE(r.feed(frame(std::string(64, 'z')))) << "the limit itself is allowed";
  EXPECT_EQ(all(r).size(), 1u);
}

// After a cut at 2, at 4, or one byte before the end, the reader reports a partial frame and gives
// none; the whole frame leaves none pending.
TEST(PageFrames, AStreamEndingInsideAFrameIsToldApart) {
  const std::string f = frame("{\"reply\":1}");
  for (std::size_t cut : {std::size_t(2), std::size_t(4), f.size() - 1}) {
    FrameReader r;
    ASSERT_TRUE(r.feed(f.substr(0, cut)));
    EXPECT_TRUE(r.mid_frame()) << cut;
    EXPECT_FALSE(r.next());
  }
  FrameReader r;
  ASSERT_TRUE(r.feed(f));
  EXPECT_FALSE(r.mid_frame());
}

}  // namespace
