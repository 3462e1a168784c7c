/*
 * Checks the Linux single-instance guard. acquire either returns an owning SingleInstance
 * listening on a socket in a folder named after the id, or reports HandedOver after telling the
 * running one, whose callback then runs. Each test points XDG_RUNTIME_DIR or TMPDIR at a temporary
 * folder through ScopedEnv. The tests check the folder's place and modes, that stray connections
 * are ignored, and that paths which are not a plain folder are refused.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "platform/linux/single_instance.hpp"
#include "platform/single_instance.hpp"
#include "velmora/testing.hpp"

namespace tunedock::platform {
namespace {

namespace fs = std::filesystem;
using velmora::testing::ScopedEnv;
using velmora::testing::TempDir;
using velmora::testing::wait_until;

constexpr const char* kId = "com.velmora.tunedock";

// Fails the test on an error and returns null both then and when the start was handed over, so
// callers can test the pointer.
std::unique_ptr<SingleInstance> primary(velmora::Expected<SingleInstance::Acquired> r) {
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
  if (!r.ok() || !std::holds_alternative<std::unique_ptr<SingleInstance>>(*r)) return nullptr;
  return std::move(std::get<std::unique_ptr<SingleInstance>>(*r));
}

bool handed_over(const velmora::Expected<SingleInstance::Acquired>& r) {
  return r.ok() && std::holds_alternative<SingleInstance::HandedOver>(*r);
}

// lstat reports a link's own mode, not its target's, and only the permission bits are kept.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

TEST(SingleInstance, ASecondStartHandsOverAndTheFirstHearsOfIt) {
  TempDir rt;
  ScopedEnv env("XDG_RUNTIME_DIR", rt.path().string());
  std::atomic<int> seconds{0};
  // The counter is atomic because the callback's count is polled by wait_until.
  auto first = primary(SingleInstance::acquire(kId, [&] { ++seconds; }));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->address().parent_path(), rt.path() / kId);
  EXPECT_EQ(mode_of(rt.path() / kId), 0700u);
  EXPECT_EQ(mode_of(first->address()), 0600u);

  // A later start's own callback must never run; only the first's counts the hand-over.
  EXPECT_TRUE(handed_over(SingleInstance::acquire(kId, [] { ADD_FAILURE() << "not the first"; })));
  EXPECT_TRUE(handed_over(SingleInstance::acquire(kId, [] {})));
  // The first hears of a hand-over asynchronously, so the count is polled rather than read at
  // once.
  EXPECT_TRUE(wait_until([&] { return seconds.load() == 2; }));

  // Once the first has ended, the next start runs as the first, over the leftovers.
  first.reset();
  // The ended first leaves files behind, and acquire must still become the first over them.
  auto next = primary(SingleInstance::acquire(kId, [] {}));
  EXPECT_TRUE(next);
}

TEST(SingleInstance, AConnectionThatDoesNotSpeakTheHandOverIsIgnored) {
  TempDir rt;
  ScopedEnv env("XDG_RUNTIME_DIR", rt.path().string());
  std::atomic<int> seconds{0};
  auto first = primary(SingleInstance::acquire(kId, [&] { ++seconds; }));
  ASSERT_TRUE(first);

  // A raw client that connects to the first's socket and writes a line other than the hand-over.
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, first->address().c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(write(fd, "quit\n", 5), 5);
  char buf[8];
  // A read of 0 bytes means the first closed the connection without replying.
  EXPECT_EQ(read(fd, buf, sizeof buf), 0) << "closed without an answer";
  close(fd);

  EXPECT_TRUE(handed_over(SingleInstance::acquire(kId, [] {})));
  EXPECT_TRUE(wait_until([&] { return seconds.load() == 1; }));
  // After one real hand-over the count is exactly 1, so the stray connection never ran the
  // callback.
  EXPECT_EQ(seconds.load(), 1);
}

TEST(SingleInstance, WithoutARuntimeFolderUsesAPrivateFolderInTheTemporaryFolder) {
  TempDir tmp;
  ScopedEnv no_rt("XDG_RUNTIME_DIR", std::nullopt);
  ScopedEnv env("TMPDIR", tmp.path().string());
  auto dir = instance_dir(kId);
  ASSERT_TRUE(dir.ok()) << dir.error();
  // With no runtime folder, the folder is the id joined by a dash to the effective user id, inside
  // TMPDIR.
  EXPECT_EQ(*dir, tmp.path() / (std::string(kId) + "-" + std::to_string(geteuid())));
  EXPECT_EQ(mode_of(*dir), 0700u);
}

TEST(SingleInstance, RefusesAFolderThatIsNotPrivatelyOurs) {
  TempDir rt;
  ScopedEnv env("XDG_RUNTIME_DIR", rt.path().string());

  velmora::testing::write_text(rt.path() / kId, "a file where the folder goes");
  auto as_file = SingleInstance::acquire(kId, [] {});
  ASSERT_FALSE(as_file.ok());
  EXPECT_NE(as_file.error().find("is not a folder"), std::string::npos) << as_file.error();

  fs::remove(rt.path() / kId);
  fs::create_directory(rt.path() / "elsewhere");
  // A link to a real folder is refused with the same message as a plain file.
  fs::create_directory_symlink(rt.path() / "elsewhere", rt.path() / kId);
  auto as_link = SingleInstance::acquire(kId, [] {});
  ASSERT_FALSE(as_link.ok());
  EXPECT_NE(as_link.error().find("is not a folder"), std::string::npos) << as_link.error();

  // Our own folder left open to others is closed before use.
  fs::remove(rt.path() / kId);
  fs::create_directory(rt.path() / kId);
  // A folder of our own opened to everyone is accepted, but its mode is reset to 0700 before use.
  chmod((rt.path() / kId).c_str(), 0777);
  EXPECT_TRUE(primary(SingleInstance::acquire(kId, [] {})));
  EXPECT_EQ(mode_of(rt.path() / kId), 0700u);
}

}  // namespace
}  // namespace tunedock::platform
