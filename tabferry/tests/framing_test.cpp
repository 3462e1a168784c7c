#include "framing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "velmora/text.hpp"

namespace tabferry {
namespace {

// Hands out `data` in pieces of at most `chunk` bytes, then the end (or an error).
struct FakeInput {
  explicit FakeInput(std::string d, std::size_t c = 1 << 20,
                     std::optional<std::string> fail = std::nullopt)
      : data(std::move(d)), chunk(c), fail_at_end(std::move(fail)) {}
  std::string data;
  std::size_t chunk;
  std::optional<std::string> fail_at_end;
  std::size_t pos = 0;
  std::size_t largest_ask = 0;

  ByteSource source() {
    return [this](char* buf, std::size_t n, std::string& err) -> long {
      largest_ask = std::max(largest_ask, n);
      if (pos == data.size()) {
        if (fail_at_end) {
          err = *fail_at_end;
          return -1;
        }
        return 0;
      }
      std::size_t k = std::min({n, chunk, data.size() - pos});
      std::copy_n(data.data() + pos, k, buf);
      pos += k;
      return static_cast<long>(k);
    };
  }
};

std::string le(std::uint32_t n) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((n >> (8 * i)) & 0xff);
  return s;
}

TEST(Framing, EncodesLittleEndianByteLength) {
  struct Case {
    std::string body;
    std::string header;
  } cases[] = {
      {"", std::string("\0\0\0\0", 4)},
      {"\xc3\xa9", std::string("\x02\0\0\0", 4)},  // é: two bytes, one character
      {std::string(300, 'x'), std::string("\x2c\x01\0\0", 4)},
      {std::string(70000, 'y'), std::string("\x70\x11\x01\0", 4)},
  };
  for (const auto& c : cases) {
    auto f = encode_frame(c.body);
    EXPECT_EQ(f.substr(0, 4), c.header) << c.body.size();
    EXPECT_EQ(f.substr(4), c.body);
  }
}

TEST(Framing, ReadsFramesAndEnds) {
  struct Case {
    const char* what;
    std::string input;
    std::vector<std::string> frames;
    // "eof", or the error text the last read gives
    std::string end;
  } cases[] = {
      {"nothing", "", {}, "eof"},
      {"one header byte", "\x05", {}, "eof"},
      {"three header bytes", std::string("\x05\0\0", 3), {}, "eof"},
      {"empty frame", le(0), {""}, "eof"},
      {"two frames", le(2) + "{}" + le(3) + "abc", {"{}", "abc"}, "eof"},
      {"body cut short", le(10) + "abc", {}, "failed to fill whole buffer"},
      {"invalid utf-8", le(2) + "\xc3\x28", {}, "stream did not contain valid UTF-8"},
      {"frame then torn header", le(1) + "a" + "\x01\x00", {"a"}, "eof"},
      // After a long frame the next header is read alone and a long body straight into
      // its own text: the frames around it must come out whole all the same.
      {"long frames between short ones",
       encode_frame("s") + encode_frame(std::string(70000, 'l')) + encode_frame("t") +
           encode_frame(std::string(20000, 'm')) + encode_frame(std::string(140000, 'n')) +
           encode_frame(""),
       {"s", std::string(70000, 'l'), "t", std::string(20000, 'm'), std::string(140000, 'n'), ""},
       "eof"},
      {"long body cut short",
       encode_frame(std::string(20000, 'm')) + le(70000) + "abc",
       {std::string(20000, 'm')},
       "failed to fill whole buffer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{1} << 20}) {
      FakeInput in{c.input, chunk};
      FrameReader reader(in.source());
      std::vector<std::string> got;
      std::string end;
      for (;;) {
        auto r = reader.next();
        if (auto* s = std::get_if<std::string>(&r)) {
          got.push_back(*s);
          continue;
        }
        end = std::holds_alternative<EndOfInput>(r) ? "eof" : std::get<FrameError>(r).text;
        break;
      }
      EXPECT_EQ(got, c.frames);
      EXPECT_EQ(end, c.end);
    }
  }
}

TEST(Framing, ReadErrorInLengthCarriesContext) {
  FakeInput in{"\x01", 1, std::string("Input/output error (os error 5)")};
  auto r = FrameReader(in.source()).next();
  ASSERT_TRUE(std::holds_alternative<FrameError>(r));
  EXPECT_EQ(std::get<FrameError>(r).text,
            "reading native message length: Input/output error (os error 5)");
}

TEST(Framing, BogusLengthIsNotTrustedForAllocation) {
  // 4 GiB announced, 10 bytes sent: the reader asks for the body in bounded pieces and
  // fails at the end of input instead of reserving the announced size first.
  FakeInput in{le(0xffffffffu) + std::string(10, 'a')};
  auto r = FrameReader(in.source()).next();
  ASSERT_TRUE(std::holds_alternative<FrameError>(r));
  EXPECT_LE(in.largest_ask, kReadChunk);
}

TEST(Framing, ABurstOfSmallFramesIsReadInBlocks) {
  std::string stream;
  for (int i = 0; i < 1000; ++i) stream += encode_frame(std::string(200, 'x'));
  FakeInput in{stream};
  int calls = 0;
  auto counting = [&, src = in.source()](char* b, std::size_t n, std::string& e) {
    ++calls;
    return src(b, n, e);
  };
  FrameReader reader(counting);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(std::get<std::string>(reader.next()).size(), 200u);
  EXPECT_TRUE(std::holds_alternative<EndOfInput>(reader.next()));
  // 204,000 bytes in blocks of 64 KiB (and the end), not a header and a body per frame.
  EXPECT_LE(calls, 10);
}

TEST(Framing, Utf8CheckAgreesWithTheFullCheck) {
  const std::string cases[] = {
      "",
      "plain ascii text that is longer than eight bytes",
      "caf\xc3\xa9 at the end of a long ascii run: \xe2\x82\xac",
      "\xc3\x28 invalid first",
      "long ascii run first, then a bad byte \xff",
      "ascii then a surrogate \xed\xa0\x80",
      "ascii then cut \xe2\x82",
      "\xf0\x9f\x8e\xb5",
      "overlong \xc0\xaf",
      "above the last code point \xf4\x90\x80\x80",
  };
  for (const auto& c : cases) EXPECT_EQ(is_utf8(c), velmora::is_valid_utf8(c)) << c;
  // Large messages, checked in wide blocks: a sequence across a block's edge, a fault deep
  // inside or in the last bytes.
  const std::string run(65536, 'a');
  const std::string large[] = {
      run.substr(0, 63) + "\xe2\x82\xac" + run,
      run + "\xf0\x9f\x8e\xb5" + run.substr(0, 5),
      run.substr(0, 40000) + "\xff" + run.substr(0, 20000),
      run.substr(0, 40000) + "\xed\xa0\x80" + run.substr(0, 20000),
      run + "\xe2\x82",
      run + "\xc3",
  };
  for (const auto& c : large)
    EXPECT_EQ(is_utf8(c), velmora::is_valid_utf8(c)) << c.substr(c.size() - 8);
}

TEST(Framing, WriteSendsOneWholeFrameAndReportsFailure) {
  std::string written;
  int calls = 0;
  ByteSink ok = [&](std::string_view b) {
    ++calls;
    written.append(b);
    return velmora::Status::success();
  };
  ASSERT_TRUE(write_native_message(ok, "\xc3\xa9"));
  EXPECT_EQ(written, std::string("\x02\0\0\0\xc3\xa9", 6));
  EXPECT_EQ(calls, 1);

  ByteSink broken = [](std::string_view) -> velmora::Status {
    return velmora::Error{"Broken pipe (os error 32)"};
  };
  auto st = write_native_message(broken, "x");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "Broken pipe (os error 32)");
}

TEST(Framing, RandomInputNeverCrashesAndRoundTripsHold) {
  std::mt19937 rng(20261214);
  // Arbitrary bytes in arbitrary pieces: the reader ends in bounded steps.
  for (int round = 0; round < 2000; ++round) {
    std::string data(rng() % 64, '\0');
    for (auto& ch : data) ch = static_cast<char>(rng() % 256);
    // Keep announced lengths mostly small so bodies can complete.
    if (data.size() >= 4 && rng() % 2) data[2] = data[3] = 0;
    FakeInput in{data, 1 + rng() % 7};
    FrameReader reader(in.source());
    int frames = 0;
    for (;;) {
      auto r = reader.next();
      if (!std::holds_alternative<std::string>(r)) break;
      ASSERT_LT(++frames, 64);
    }
  }
  // Encoded frames read back the same, whatever the pieces.
  for (int round = 0; round < 200; ++round) {
    std::vector<std::string> bodies;
    std::string stream;
    for (int i = 0, n = static_cast<int>(rng() % 5); i < n; ++i) {
      std::string b(rng() % 300, 'a');
      for (auto& ch : b) ch = static_cast<char>(' ' + rng() % 90);
      if (rng() % 3 == 0) b += "\xe2\x82\xac";  // €
      bodies.push_back(b);
      stream += encode_frame(b);
    }
    FakeInput in{stream, 1 + rng() % 50};
    FrameReader reader(in.source());
    std::vector<std::string> got;
    for (;;) {
      auto r = reader.next();
      if (auto* s = std::get_if<std::string>(&r)) {
        got.push_back(*s);
        continue;
      }
      ASSERT_TRUE(std::holds_alternative<EndOfInput>(r));
      break;
    }
    EXPECT_EQ(got, bodies);
  }
}

}  // namespace
}  // namespace tabferry
