// The control channel's server on its own: where it may listen, and how it copes with
// lines and handlers that misbehave.

#include "control/control_server.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "control_client.hpp"
#include "velmora/testing.hpp"

namespace tunedock::control {
namespace {

using velmora::testing::TempDir;

constexpr auto kWait = std::chrono::seconds(10);

// A listening socket left by nobody: bound, then its owner gone.
void leave_stale_socket(const std::filesystem::path& p) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, p.c_str(), sizeof a.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ::close(fd);
}

TEST(ControlServer, ListensOnlyWhereNothingElseLives) {
  TempDir dir;
  const auto path = dir / "ctl";

  velmora::testing::write_text(path, "not a socket");
  ControlServer refused;
  auto st = refused.start(path);
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().find("is not a socket"), std::string::npos);
  EXPECT_EQ(velmora::testing::read_text(path), "not a socket") << "the file is left alone";
  std::filesystem::remove(path);

  leave_stale_socket(path);
  ControlServer first;
  ASSERT_TRUE(first.start(path)) << "a stale socket is replaced";

  ControlServer second;
  auto busy = second.start(path);
  ASSERT_FALSE(busy);
  EXPECT_NE(busy.error().find("another program is listening"), std::string::npos);

  first.stop();
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(ControlServer, AnswersFromOtherThreadsAndSurvivesFaultyHandlers) {
  TempDir dir;
  ControlServer server;
  std::vector<std::thread> workers;
  server.add_op("later", [&](const Request& req, Reply reply) {
    workers.emplace_back([reply, v = req.body["v"]] { reply(Json{{"echo", v}}); });
  });
  server.add_op("throws", [](const Request& req, Reply) { (void)req.body.at("missing"); });
  ASSERT_TRUE(server.start(dir / "ctl"));

  ctl::ControlClient c;
  ASSERT_TRUE(c.connect((dir / "ctl").string()));
  ASSERT_TRUE(c.send_line(R"({"id":1,"op":"throws"})"));
  auto a = c.read_line(kWait);
  ASSERT_TRUE(a);
  EXPECT_EQ(Json::parse(*a)["id"], 1);
  EXPECT_NE(a->find("internal error"), std::string::npos) << *a;

  ASSERT_TRUE(c.send_line(R"({"id":"x","op":"later","v":[1,2]})"));
  auto b = c.read_line(kWait);
  ASSERT_TRUE(b);
  EXPECT_EQ(*b, R"({"id":"x","ok":{"echo":[1,2]}})");
  for (auto& t : workers) t.join();
}

TEST(ControlServer, AnOverlongLineIsRefusedAndTheConnectionClosed) {
  TempDir dir;
  ControlServer server;
  ASSERT_TRUE(server.start(dir / "ctl"));
  ctl::ControlClient c;
  ASSERT_TRUE(c.connect((dir / "ctl").string()));
  // Written without waiting: the server may close before it has read it all.
  std::thread writer([&] { (void)c.send_line(std::string(2 << 20, 'x')); });
  auto a = c.read_line(kWait);
  writer.join();
  ASSERT_TRUE(a);
  EXPECT_NE(a->find("line longer than"), std::string::npos) << *a;
  EXPECT_FALSE(c.read_line(kWait));
  EXPECT_TRUE(c.at_end());
}

// Each answer repeats the request's id, which may be nearly as long as a line: a client
// that sends such requests and reads nothing is dropped long before its answers reach
// the queue's limit in lines.
TEST(ControlServer, AClientThatDoesNotReadIsDroppedByTheBytesItsAnswersTake) {
  velmora::testing::LogCapture logged;
  TempDir dir;
  ControlServer server;
  server.add_op("echo", [](const Request&, Reply reply) { reply(Json::object()); });
  ASSERT_TRUE(server.start(dir / "ctl"));
  ctl::ControlClient c;
  ASSERT_TRUE(c.connect((dir / "ctl").string()));
  const std::string line = Json{{"id", std::string(900 << 10, 'i')}, {"op", "echo"}}.dump();
  auto dropped = [&] { return logged.text().find("not reading") != std::string::npos; };
  // 64 answers of 900 KiB: far fewer lines than the limit in lines.
  for (int k = 0; k < 64 && !dropped(); ++k)
    if (!c.send_line(line)) break;  // the server closed the connection
  EXPECT_TRUE(velmora::testing::wait_until(dropped, kWait)) << logged.text();
}

}  // namespace
}  // namespace tunedock::control
