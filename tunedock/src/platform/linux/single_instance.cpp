/*
 * Keeps one instance per user on Linux. The running instance holds an exclusive flock on a lock
 * file in a private per-user folder and listens on a UNIX socket beside it. A later start that
 * finds the lock held connects to that socket, checks that the peer is the same user, sends a
 * hello line and waits for an acknowledgement, retrying for up to five seconds. The running
 * instance answers from a background thread and then calls on_second. The destructor wakes that
 * thread through a pipe, joins it, removes the socket and closes the lock.
 */
#include "platform/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/linux/single_instance.hpp"
#include "velmora/log.hpp"
#include "velmora/os_error.hpp"

namespace tunedock::platform {

namespace fs = std::filesystem;
using velmora::Error;
using velmora::Expected;

namespace {

const velmora::log::Logger& lg() {
  static const auto l = velmora::log::target("tunedock_lib");
  return l;
}

constexpr const char* kHello = "show\n";
constexpr const char* kAck = "ok\n";
constexpr auto kHandOverWait = std::chrono::seconds(5);

std::string errno_text(int err) {
  return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

// The other end of a connected UNIX socket runs as this user.
bool peer_is_us(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  // If the credentials cannot be read, the peer counts as another user and is refused.
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == geteuid();
}

bool make_address(const fs::path& p, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  auto s = p.string();
  // sun_path must keep its terminating zero (zeroed by the memset), so a path that fills the whole
  // field is rejected.
  if (s.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, s.data(), s.size());
  return true;
}

// Reads one short line within `ms`; empty on time-out, error or end.
std::string read_line(int fd, int ms) {
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // Reading one byte at a time consumes nothing past the newline; reaching 64 bytes without a
  // newline counts as a failure.
  while (line.size() < 64) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    // The time left is recomputed before each byte, so the whole line must arrive within ms. For
    // example, 2000 ms with 1500 already spent leaves 500 ms for poll.
    if (left <= 0) return {};
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) return {};
    char c;
    if (read(fd, &c, 1) != 1) return {};
    line += c;
    if (c == '\n') return line;
  }
  return {};
}

bool write_all(int fd, std::string_view s) {
  while (!s.empty()) {
    // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE. An interrupted send is
    // retried, and a partial send continues with the rest.
    auto n = send(fd, s.data(), s.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    s.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// One hand-over attempt: connect, check the peer, say hello, wait for the answer.
bool try_hand_over(const fs::path& socket_path) {
  sockaddr_un addr;
  if (!make_address(socket_path, addr)) return false;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // The chain stops at the first failing step, and the socket is closed in every case.
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && peer_is_us(fd) &&
            write_all(fd, kHello) && read_line(fd, 2000) == kAck;
  close(fd);
  return ok;
}

}  // namespace

Expected<fs::path> instance_dir(const std::string& identifier) {
  fs::path dir;
  const char* rt = std::getenv("XDG_RUNTIME_DIR");
  // XDG_RUNTIME_DIR is used only when it is set, non-empty and absolute. Otherwise the folder goes
  // in the temp directory (or /tmp) with the effective uid appended, so identifier app and uid
  // 1000 give app-1000.
  if (rt && *rt && fs::path(rt).is_absolute()) {
    dir = fs::path(rt) / identifier;
  } else {
    std::error_code ec;
    auto tmp = fs::temp_directory_path(ec);
    if (ec) tmp = "/tmp";
    dir = tmp / (identifier + "-" + std::to_string(geteuid()));
  }
  // EEXIST is accepted because the folder may already exist; the checks below decide whether it
  // can be used.
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return Error{"cannot create " + dir.string() + ": " + errno_text(errno)};
  // In a shared temporary folder someone else may have made this name first: use it only
  // when it is our own plain folder that nobody else can enter.
  struct stat st {};
  // lstat, unlike stat, sees a symbolic link at this name as a link, so the link is rejected as
  // not a folder.
  if (lstat(dir.c_str(), &st) != 0)
    return Error{"cannot inspect " + dir.string() + ": " + errno_text(errno)};
  if (!S_ISDIR(st.st_mode)) return Error{dir.string() + " is not a folder"};
  if (st.st_uid != geteuid()) return Error{dir.string() + " belongs to another user"};
  // A folder we own that has any group or other permission bits is tightened to 0700 instead of
  // being refused.
  if ((st.st_mode & 077) != 0 && chmod(dir.c_str(), 0700) != 0)
    return Error{"cannot make " + dir.string() + " private: " + errno_text(errno)};
  return dir;
}

namespace {

// The guard's lock file and UNIX socket, in instance_dir().
class PosixSingleInstance final : public SingleInstance {
 public:
  PosixSingleInstance() = default;
  ~PosixSingleInstance() override;
  PosixSingleInstance(const PosixSingleInstance&) = delete;
  PosixSingleInstance& operator=(const PosixSingleInstance&) = delete;

  const std::filesystem::path& address() const override { return socket_path_; }

  void serve();
  void serve_one(int conn);

  std::filesystem::path socket_path_;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  std::function<void()> on_second_;
  std::thread thread_;
};

}  // namespace

Expected<SingleInstance::Acquired> SingleInstance::acquire(const std::string& identifier,
                                                           std::function<void()> on_second) {
  auto dir = instance_dir(identifier);
  if (!dir) return Error{dir.error()};
  auto lock_path = *dir / "instance.lock";
  auto sock_path = *dir / "instance.sock";

  int lock_fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd < 0) return Error{"cannot open " + lock_path.string() + ": " + errno_text(errno)};

  // With LOCK_NB, a lock held elsewhere fails at once with EWOULDBLOCK instead of blocking; the
  // kernel drops the lock when the holder's descriptor closes.
  if (flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    close(lock_fd);
    if (err != EWOULDBLOCK)
      return Error{"cannot lock " + lock_path.string() + ": " + errno_text(err)};
    // The running instance may still be setting up its socket: keep trying a while.
    auto deadline = std::chrono::steady_clock::now() + kHandOverWait;
    // An attempt is made every 50 ms for 5 seconds, and each attempt may itself wait up to 2
    // seconds for the answer.
    while (std::chrono::steady_clock::now() < deadline) {
      if (try_hand_over(sock_path)) return Acquired{HandedOver{}};
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return Error{"another instance is running but did not answer on " + sock_path.string()};
  }

  // From here on the guard owns the lock descriptor, so an early error return closes it, along
  // with any socket already made, through the destructor.
  auto self = std::make_unique<PosixSingleInstance>();
  self->lock_fd_ = lock_fd;
  self->socket_path_ = sock_path;
  self->on_second_ = std::move(on_second);

  sockaddr_un addr;
  if (!make_address(sock_path, addr)) return Error{"socket path too long: " + sock_path.string()};
  // Holding the lock makes any socket file there a leftover of a start that ended.
  unlink(sock_path.c_str());
  self->listen_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (self->listen_fd_ < 0) return Error{"cannot make a socket: " + errno_text(errno)};
  // chmod 0600 limits who may connect to the socket file; up to 8 connections may wait to be
  // accepted.
  if (bind(self->listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      chmod(sock_path.c_str(), 0600) != 0 || listen(self->listen_fd_, 8) != 0)
    return Error{"cannot listen on " + sock_path.string() + ": " + errno_text(errno)};
  if (pipe2(self->wake_, O_CLOEXEC) != 0) return Error{"cannot make a pipe: " + errno_text(errno)};
  // The thread holds a raw pointer, which stays valid because the destructor joins the thread
  // before the members go away.
  self->thread_ = std::thread([s = self.get()] { s->serve(); });
  return Acquired{std::move(self)};
}

PosixSingleInstance::~PosixSingleInstance() {
  if (thread_.joinable()) {
    char c = 'x';
    (void)!write(wake_[1], &c, 1);
    thread_.join();
  }
  if (listen_fd_ >= 0) {
    close(listen_fd_);
    unlink(socket_path_.c_str());
  }
  for (int fd : wake_)
    if (fd >= 0) close(fd);
  if (lock_fd_ >= 0) close(lock_fd_);
}

void PosixSingleInstance::serve() {
  for (;;) {
    // The wait has no time-out. A wake byte ends the loop even when a connection is also pending.
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      lg()->error("single instance: poll failed: {}", errno_text(errno));
      return;
    }
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    int conn = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) continue;
    // Connections are served one at a time on this thread, so a silent client holds it for up to
    // the 1-second read limit.
    serve_one(conn);
    close(conn);
  }
}

void PosixSingleInstance::serve_one(int conn) {
  if (!peer_is_us(conn)) {
    lg()->warn("single instance: refused a connection from another user");
    return;
  }
  // The acknowledgement goes out before on_second runs, so the starting side's read does not wait
  // for the callback; the callback runs even if the write failed.
  if (read_line(conn, 1000) != kHello) return;
  (void)write_all(conn, kAck);
  try {
    // on_second runs on the serving thread. An exception from it is logged, and the loop keeps
    // serving.
    if (on_second_) on_second_();
  } catch (const std::exception& e) {
    lg()->error("single instance: the hand-over failed: {}", e.what());
  }
}

}  // namespace tunedock::platform
