#include "stdio_loops.hpp"

#include <gtest/gtest.h>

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

struct Rig {
  std::pair<velmora::Sender<std::string>, velmora::Receiver<std::string>>
      app = velmora::channel<std::string>(8),
      trelvo = velmora::channel<std::string>(1), media = velmora::channel<std::string>(1),
      out = velmora::channel<std::string>(8);
  std::shared_ptr<DebugClients> debug = std::make_shared<DebugClients>();
  std::shared_ptr<PendingRoutes> pending = std::make_shared<PendingRoutes>();
  velmora::Receiver<std::string> mirror = debug->register_client();

  std::optional<std::string> run(const std::string& input) {
    ReaderContext ctx{"1-2",     out.first,    debug,       pending,
                      app.first, trelvo.first, media.first, [] { return std::string("Edge"); },
                      {},        nullptr,      nullptr};
    return stdin_reader_loop(std::move(ctx), from(input));
  }
};

TEST(Reader, DeliversByRouteAndDropsWhereThereIsNoRoom) {
  Rig r;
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

TEST(Reader, EndsNormallyWhenTheAppInboxIsGoneAndWithAnErrorOnBadInput) {
  Rig r;
  r.app.second.close();
  EXPECT_EQ(r.run(frames({"to app", R"({"type":"media.later"})"})), std::nullopt);
  EXPECT_EQ(drain(r.media.second).size(), 0u);  // the loop ended at the first frame

  Rig bad;
  EXPECT_EQ(bad.run(frames({"ok"}) + std::string("\x02\0\0\0\xc3\x28", 6)),
            "stream did not contain valid UTF-8");
  EXPECT_EQ(drain(bad.app.second), (std::vector<std::string>{"ok"}));
}

TEST(Reader, AppWaitsForRoomThroughAWholeBlockOfFramesAndLosesNothing) {
  Rig r;  // "app" has room for 8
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

TEST(Writer, WritesInOrderAndSkipsWhatTheBrowserWouldRefuse) {
  auto [tx, rx] = velmora::channel<std::string>(8);
  tx.try_send("a");
  tx.try_send(std::string(kMaxMessageToExtension + 1, 'x'));
  tx.try_send(std::string(kMaxMessageToExtension, 'y'));
  tx.try_send("b");
  tx.reset();
  std::string written;
  stdout_writer_loop(std::move(rx), [&](std::string_view b) {
    written.append(b);
    return velmora::Status::success();
  });
  EXPECT_EQ(written, encode_frame("a") + encode_frame(std::string(kMaxMessageToExtension, 'y')) +
                         encode_frame("b"));
}

TEST(Writer, GathersQueuedFramesIntoOneWrite) {
  auto [tx, rx] = velmora::channel<std::string>(256);
  std::string expected;
  for (int i = 0; i < 200; ++i) {
    tx.try_send("m" + std::to_string(i));
    expected += encode_frame("m" + std::to_string(i));
  }
  tx.reset();
  std::vector<std::string> writes;
  stdout_writer_loop(std::move(rx), [&](std::string_view b) {
    writes.emplace_back(b);
    return velmora::Status::success();
  });
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0], expected);
}

TEST(Writer, StopsAtTheFirstFailedWrite) {
  auto [tx, rx] = velmora::channel<std::string>(8);
  tx.try_send("a");
  tx.try_send("b");
  int calls = 0;
  stdout_writer_loop(std::move(rx), [&](std::string_view) -> velmora::Status {
    ++calls;
    return velmora::Error{"Broken pipe (os error 32)"};
  });
  EXPECT_EQ(calls, 1);
  // The writer has gone: senders learn it at once.
  EXPECT_EQ(tx.try_send("c"), velmora::SendResult::Closed);
}

}  // namespace
}  // namespace tabferry
