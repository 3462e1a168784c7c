#include "stdio_loops.hpp"

#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <thread>

namespace tabferry {
namespace {

ByteSource from(std::string data) {
  auto buf = std::make_shared<std::string>(std::move(data));
  auto pos = std::make_shared<std::size_t>(0);
  return [buf, pos](char* out, std::size_t n, std::string&) -> long {
    std::size_t k = std::min(n, buf->size() - *pos);
    std::copy_n(buf->data() + *pos, k, out);
    *pos += k;
    return static_cast<long>(k);
  };
}

std::string frames(std::initializer_list<std::string> bodies) {
  std::string s;
  for (const auto& b : bodies) s += encode_frame(b);
  return s;
}

std::vector<std::string> drain(velmora::Receiver<std::string>& rx) {
  std::vector<std::string> out;
  while (auto t = rx.try_receive()) out.push_back(*t);
  return out;
}

// The I/O loop on a thread of its own, for the loop's reader and writer.
struct Loop {
  boost::asio::io_context ioc;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work =
      boost::asio::make_work_guard(ioc);
  std::thread runner{[this] { ioc.run(); }};
  ~Loop() {
    work.reset();
    ioc.stop();
    runner.join();
  }
};

// Standard input on the loop: `data` in pieces of at most `chunk` bytes, each read
// completing later on the loop, as a pipe's do.
class FakeLoopSource final : public LoopSource {
 public:
  FakeLoopSource(boost::asio::io_context& ioc, std::string data, std::size_t chunk = 1 << 20)
      : ioc_(ioc), data_(std::move(data)), chunk_(chunk) {}
  void read(char* buf, std::size_t n, std::function<void(long, std::string)> done) override {
    const std::size_t k = std::min({n, chunk_, data_.size() - pos_});
    std::copy_n(data_.data() + pos_, k, buf);
    pos_ += k;
    boost::asio::post(ioc_, [done = std::move(done), k] { done(static_cast<long>(k), {}); });
  }

 private:
  boost::asio::io_context& ioc_;
  std::string data_;
  std::size_t chunk_;
  std::size_t pos_ = 0;
};

class FakeLoopSink final : public LoopSink {
 public:
  FakeLoopSink(boost::asio::io_context& ioc, std::function<velmora::Status(std::string_view)> out)
      : ioc_(ioc), out_(std::move(out)) {}
  // The pieces of one write reach `out` together, as one gathered write does.
  void write(std::span<const std::string_view> parts,
             std::function<void(velmora::Status)> done) override {
    std::string bytes;
    for (const auto part : parts) bytes.append(part);
    auto st = out_(bytes);
    boost::asio::post(ioc_, [done = std::move(done), st] { done(st); });
  }

 private:
  boost::asio::io_context& ioc_;
  std::function<velmora::Status(std::string_view)> out_;
};

// Each test runs with the reader (or writer) on a thread of its own (false) and on the
// I/O loop (true): both must behave alike.
class OnLoop : public ::testing::TestWithParam<bool> {};

struct Rig {
  explicit Rig(bool on_loop) : on_loop(on_loop) {}
  bool on_loop;
  std::pair<velmora::Sender<std::string>, velmora::Receiver<std::string>>
      app = velmora::channel<std::string>(8),
      trelvo = velmora::channel<std::string>(1), media = velmora::channel<std::string>(1),
      out = velmora::channel<std::string>(8);
  std::shared_ptr<DebugClients> debug = std::make_shared<DebugClients>();
  std::shared_ptr<PendingRoutes> pending = std::make_shared<PendingRoutes>();
  velmora::Receiver<std::string> mirror = debug->register_client();

  std::optional<std::string> run(const std::string& input, std::size_t chunk = 1 << 20) {
    ReaderContext ctx{"1-2",     out.first,    debug,       pending,
                      app.first, trelvo.first, media.first, [] { return std::string("Edge"); },
                      {},        nullptr,      nullptr};
    if (!on_loop) return stdin_reader_loop(std::move(ctx), from(input));
    Loop loop;
    auto reader = std::make_shared<LoopReader>(
        loop.ioc, std::make_unique<FakeLoopSource>(loop.ioc, input, chunk), std::move(ctx));
    auto ended = reader->ended();
    reader->start();
    reader.reset();
    auto end = ended.get();
    EXPECT_EQ(end.panic, std::nullopt);
    return end.error;
  }
};

// Writes what the outbox holds with the writer under test.
void write_out(bool on_loop, velmora::Receiver<std::string> rx,
               std::function<velmora::Status(std::string_view)> out) {
  if (!on_loop) {
    stdout_writer_loop(std::move(rx), out);
    return;
  }
  Loop loop;
  auto writer = std::make_shared<LoopWriter>(loop.ioc, std::move(rx),
                                             std::make_unique<FakeLoopSink>(loop.ioc, out));
  auto ended = writer->ended();
  writer->start();
  writer.reset();
  ended.wait();
}

TEST_P(OnLoop, ReaderDeliversByRouteAndDropsWhereThereIsNoRoom) {
  Rig r(GetParam());
  r.pending->remember("t-1", Route::Trelvo);
  auto end = r.run(frames({
      R"({"type":"media.a"})",       // media (room for one)
      R"({"type":"media.b"})",       // media full: dropped
      R"({"type":"browser.name"})",  // answered, never routed
      "",                            // no route: trelvo (room) and app
      "x",                           // no route: trelvo full, still app
      R"({"id":"t-1"})",             // remembered for trelvo, which is full: dropped
  }));
  EXPECT_EQ(end, std::nullopt);
  EXPECT_EQ(drain(r.media.second), (std::vector<std::string>{R"({"type":"media.a"})"}));
  EXPECT_EQ(drain(r.trelvo.second), (std::vector<std::string>{""}));
  EXPECT_EQ(drain(r.app.second), (std::vector<std::string>{"", "x"}));
  EXPECT_EQ(
      drain(r.out.second),
      (std::vector<std::string>{R"({"payload":{"browser":"Edge"},"type":"browser.name","v":1})"}));
  // Every frame is mirrored, answered or not.
  EXPECT_EQ(drain(r.mirror).size(), 6u);
  EXPECT_EQ(r.pending->size(), 0u);
}

TEST_P(OnLoop, ReaderEndsNormallyWhenTheAppInboxIsGoneAndWithAnErrorOnBadInput) {
  Rig r(GetParam());
  r.app.second.close();
  EXPECT_EQ(r.run(frames({"to app", R"({"type":"media.later"})"})), std::nullopt);
  EXPECT_EQ(drain(r.media.second).size(), 0u);  // the loop ended at the first frame

  Rig bad(GetParam());
  EXPECT_EQ(bad.run(frames({"ok"}) + std::string("\x02\0\0\0\xc3\x28", 6)),
            "stream did not contain valid UTF-8");
  EXPECT_EQ(drain(bad.app.second), (std::vector<std::string>{"ok"}));

  // Input that ends inside a body cuts it short; inside a length, it is the end.
  Rig cut(GetParam());
  EXPECT_EQ(cut.run(frames({"ok"}) + std::string("\x09\0\0\0abc", 7), 2),
            "failed to fill whole buffer");
  EXPECT_EQ(drain(cut.app.second), (std::vector<std::string>{"ok"}));
  Rig torn(GetParam());
  EXPECT_EQ(torn.run(frames({"ok"}) + std::string("\x09\0", 2), 2), std::nullopt);
  EXPECT_EQ(drain(torn.app.second), (std::vector<std::string>{"ok"}));
}

TEST_P(OnLoop, ReaderWaitsForRoomInAppThroughAWholeBlockOfFramesAndLosesNothing) {
  Rig r(GetParam());  // "app" has room for 8
  std::string input;
  std::vector<std::string> for_app;
  for (int i = 0; i < 500; ++i) {
    for_app.push_back("a" + std::to_string(i));
    input += encode_frame(for_app.back());
    input += encode_frame(R"({"type":"media.x"})");
  }
  std::vector<std::string> got;
  std::thread taker([&] {
    while (got.size() < for_app.size()) r.app.second.receive_all(got, 3);
  });
  EXPECT_EQ(r.run(input), std::nullopt);
  taker.join();
  EXPECT_EQ(got, for_app);
  EXPECT_EQ(drain(r.media.second).size(), 1u);  // room for one, the rest dropped
}

TEST_P(OnLoop, ReaderWaitsForRoomForItsAnswersAndLosesNone) {
  Rig r(GetParam());  // room for 8 answers
  std::string input;
  for (int i = 0; i < 100; ++i) input += encode_frame(R"({"type":"browser.name"})");
  input += encode_frame("last");
  std::vector<std::string> got;
  std::thread taker([&] {
    while (got.size() < 100) r.out.second.receive_all(got, 3);
  });
  EXPECT_EQ(r.run(input, 1000), std::nullopt);
  taker.join();
  EXPECT_EQ(got.size(), 100u);
  EXPECT_EQ(drain(r.app.second), (std::vector<std::string>{"last"}));
}

TEST_P(OnLoop, ReaderReadsALongBodyInPiecesAndFramesAroundIt) {
  // Long bodies (read straight into their own text, their headers alone) between
  // short ones, delivered in pieces that cut every boundary somewhere.
  const std::string long_a(200000, 'a'), long_b(70000, 'b');
  const std::vector<std::string> bodies = {"s1", long_a, "s2", "s3", long_b, long_a, "s4"};
  std::string input;
  for (const auto& b : bodies) input += encode_frame(b);
  for (std::size_t chunk : {std::size_t{7}, std::size_t{4093}, std::size_t{1} << 20}) {
    SCOPED_TRACE(chunk);
    Rig r(GetParam());
    std::vector<std::string> got;
    std::thread taker([&] {
      while (got.size() < bodies.size()) r.app.second.receive_all(got, 3);
    });
    EXPECT_EQ(r.run(input, chunk), std::nullopt);
    taker.join();
    EXPECT_EQ(got, bodies);
  }
}

TEST_P(OnLoop, WriterWritesInOrderAndSkipsWhatTheBrowserWouldRefuse) {
  auto [tx, rx] = velmora::channel<std::string>(8);
  tx.try_send("a");
  tx.try_send(std::string(kMaxMessageToExtension + 1, 'x'));
  tx.try_send(std::string(kMaxMessageToExtension, 'y'));
  tx.try_send("b");
  tx.reset();
  std::string written;
  write_out(GetParam(), std::move(rx), [&](std::string_view b) {
    written.append(b);
    return velmora::Status::success();
  });
  EXPECT_EQ(written, encode_frame("a") + encode_frame(std::string(kMaxMessageToExtension, 'y')) +
                         encode_frame("b"));
}

TEST_P(OnLoop, WriterGathersQueuedFramesIntoOneWrite) {
  auto [tx, rx] = velmora::channel<std::string>(256);
  std::string expected;
  for (int i = 0; i < 200; ++i) {
    tx.try_send("m" + std::to_string(i));
    expected += encode_frame("m" + std::to_string(i));
  }
  tx.reset();
  std::vector<std::string> writes;
  write_out(GetParam(), std::move(rx), [&](std::string_view b) {
    writes.emplace_back(b);
    return velmora::Status::success();
  });
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0], expected);
}

TEST_P(OnLoop, WriterWritesLongTextsWhereTheyLieInTheirPlace) {
  // Long texts (written from where they lie, not copied) first and between short ones,
  // and two in a row.
  const std::vector<std::string> texts = {
      std::string(20000, 'L'),         "a", std::string(16 * 1024, 'M'),
      std::string(16 * 1024 - 1, 's'), "b", std::string(70000, 'N'),
      std::string(30000, 'O'),         "c"};
  auto [tx, rx] = velmora::channel<std::string>(16);
  std::string expected;
  for (const auto& t : texts) {
    tx.try_send(t);
    expected += encode_frame(t);
  }
  tx.reset();
  std::vector<std::string> writes;
  write_out(GetParam(), std::move(rx), [&](std::string_view b) {
    writes.emplace_back(b);
    return velmora::Status::success();
  });
  std::string written;
  for (const auto& w : writes) written += w;
  EXPECT_EQ(written, expected);
  // On the loop the pieces leave in one gathered write.
  if (GetParam()) {
    EXPECT_EQ(writes.size(), 1u);
  }
}

TEST_P(OnLoop, WriterStopsAtTheFirstFailedWrite) {
  auto [tx, rx] = velmora::channel<std::string>(8);
  tx.try_send("a");
  tx.try_send("b");
  int calls = 0;
  write_out(GetParam(), std::move(rx), [&](std::string_view) -> velmora::Status {
    ++calls;
    return velmora::Error{"Broken pipe (os error 32)"};
  });
  EXPECT_EQ(calls, 1);
  // The writer has gone: senders learn it at once.
  EXPECT_EQ(tx.try_send("c"), velmora::SendResult::Closed);
}

INSTANTIATE_TEST_SUITE_P(Stdio, OnLoop, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Loop" : "Thread"; });

}  // namespace
}  // namespace tabferry
