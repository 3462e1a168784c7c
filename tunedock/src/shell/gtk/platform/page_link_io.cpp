/*
 * Spawns the page host with one end of a Unix stream socket pair as its fd 3, and provides
 * non-blocking reads and writes on that socket, a bounded wait on it, and the reaping of the
 * process. The program calls start_page_process and keeps the returned end. The child calls
 * inherited_link_fd and end_with_parent, each of which reads its environment variable and then
 * removes it. read_some and write_some never wait; wait_ready waits on the socket and reap waits
 * on the process.
 */
#include "shell/gtk/platform/page_link_io.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace tunedock::shell::gtk {

namespace {

constexpr int kChildFd = 3;
constexpr const char* kFdVariable = "TUNEDOCK_PAGES_FD";
constexpr const char* kParentVariable = "TUNEDOCK_PAGES_PARENT";

std::string os_text(int err) {
  return std::strerror(err);
}

}  // namespace

velmora::Expected<PageProcess> start_page_process(const std::filesystem::path& exe,
                                                  const std::vector<std::string>& args) {
  int sv[2];
  // Close-on-exec on both ends keeps them out of any other process the program starts.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
    return velmora::Error{"cannot make the page host's socket: " + os_text(errno)};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // dup2 onto fd 3 clears its close-on-exec flag; the program's end stays closed on exec.
  posix_spawn_file_actions_adddup2(&fa, sv[1], kChildFd);
  std::vector<std::string> argv_s{exe.string()};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_s;
  // Copies of the two variables already in the environment are left out, so the child sees exactly
  // one of each: the ones set below.
  for (char** e = environ; e && *e; ++e)
    if (!std::string_view(*e).starts_with(std::string(kFdVariable) + "=") &&
        !std::string_view(*e).starts_with(std::string(kParentVariable) + "="))
      env_s.emplace_back(*e);
  env_s.push_back(std::string(kFdVariable) + "=" + std::to_string(kChildFd));
  env_s.push_back(std::string(kParentVariable) + "=" + std::to_string(::getpid()));
  std::vector<char*> envp;
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn does not search PATH, so `exe` must name the file itself.
  const int err = posix_spawn(&pid, argv_s[0].c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  ::close(sv[1]);
  // The child's end has been closed in the program whether or not the spawn worked; on failure the
  // program's end is closed too, so nothing stays open.
  if (err != 0) {
    ::close(sv[0]);
    return velmora::Error{"cannot start " + exe.string() + ": " + os_text(err)};
  }
  ::fcntl(sv[0], F_SETFL, ::fcntl(sv[0], F_GETFL) | O_NONBLOCK);
  return PageProcess{pid, sv[0]};
}

int inherited_link_fd() {
  const char* v = std::getenv(kFdVariable);
  if (!v || !*v) return -1;
  char* end = nullptr;
  long fd = std::strtol(v, &end, 10);
  // Accepts only a whole decimal from 0 to 1048576 that names an open descriptor: "3" passes,
  // while "3x" or "-1" gives -1.
  if (*end || fd < 0 || fd > 1 << 20 || ::fcntl(int(fd), F_GETFD) < 0) return -1;
  ::fcntl(int(fd), F_SETFD, FD_CLOEXEC);  // not handed on to the web processes
  ::unsetenv(kFdVariable);
  return int(fd);
}

void end_with_parent() {
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  // The program may have ended before the call: then the signal never comes.
  const char* parent = std::getenv(kParentVariable);
  // If the pid recorded at spawn is no longer the parent, that parent ended before prctl took
  // effect, so the process ends itself now.
  if (parent && std::to_string(::getppid()) != parent) ::raise(SIGTERM);
  ::unsetenv(kParentVariable);
}

ReadResult read_some(int fd, std::string& out) {
  char buf[65536];
  bool got = false;
  for (;;) {
    // Keeps reading until the socket would block, so one call takes everything queued, in pieces
    // of 64 KiB.
    const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) {
      out.append(buf, std::size_t(n));
      got = true;
      continue;
    }
    // When bytes came before the end, Data is returned and the hang-up shows as Closed on the next
    // call.
    if (n == 0) return got ? ReadResult::Data : ReadResult::Closed;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK)
      return got ? ReadResult::Data : ReadResult::Nothing;
    // Any other error is reported as a hang-up.
    return got ? ReadResult::Data : ReadResult::Closed;
  }
}

long write_some(int fd, std::string_view bytes) {
  for (;;) {
    // MSG_NOSIGNAL makes a write to a closed peer an error instead of a SIGPIPE; a full socket
    // gives 0 rather than an error.
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n >= 0) return long(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return -1;
  }
}

Ready wait_ready(int fd, bool want_in, bool want_out, std::chrono::milliseconds timeout) {
  pollfd p{fd, short((want_in ? POLLIN : 0) | (want_out ? POLLOUT : 0)), 0};
  int n;
  do {
    n = ::poll(&p, 1, int(timeout.count() < 0 ? -1 : timeout.count()));
  } while (n < 0 && errno == EINTR);
  Ready r;
  // A time-out or a failed poll leaves all three flags false.
  if (n <= 0) return r;
  r.in = p.revents & POLLIN;
  r.out = p.revents & POLLOUT;
  r.closed = p.revents & (POLLHUP | POLLERR | POLLNVAL);
  return r;
}

void close_fd(int fd) {
  if (fd >= 0) ::close(fd);
}

std::string reap(int pid, std::chrono::milliseconds grace) {
  int status = 0;
  const auto until = std::chrono::steady_clock::now() + grace;
  pid_t got = 0;
  // Polls every 5 ms until the process has ended or `grace` has passed.
  while ((got = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Still running after the grace, the process is killed and waited for without a limit, retrying
  // when a signal interrupts the wait.
  if (got == 0) {
    ::kill(pid, SIGKILL);
    while ((got = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
  }
  if (got < 0) return "ended (it cannot be waited for: " + os_text(errno) + ")";
  if (WIFEXITED(status)) return "exited with code " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    const char* name = ::strsignal(sig);
    return "killed by signal " + std::to_string(sig) + (name ? std::string(" (") + name + ")" : "");
  }
  return "ended";
}

}  // namespace tunedock::shell::gtk
