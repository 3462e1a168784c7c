/*
 * Implements the test helpers on POSIX calls: a self-deleting temporary folder, scoped environment
 * changes, whole-file text reading and writing, log capture through an ostream sink, and a polling
 * wait. Child forks a program with three pipes. The parent keeps non-blocking read ends, and pump
 * drains them into out_buf_ and err_buf_. Every reader of output (out, err, wait_out, wait,
 * close_stdout) pumps first, so what has arrived is never lost. wait caches the exit status, which
 * stops later signals and the destructor from touching a reaped pid.
 */
#include "velmora/testing.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spdlog/sinks/ostream_sink.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "velmora/log.hpp"

// The process environment, copied and edited when a Child is started.
extern char** environ;

namespace velmora::testing {

TempDir::TempDir() {
  // mkdtemp fills in the trailing XXXXXX in place, which needs the writable buffer data() gives.
  std::string tmpl = (std::filesystem::temp_directory_path() / "velmora-test-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // All errors are swallowed here, so the destructor never throws and a half-removed folder is
  // left as it is.
  std::error_code ec;
  // Tests may leave read-only folders behind; make them writable again first. Links are
  // passed over: what they point at may lie outside this folder.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code ignored;
    if (it->is_symlink(ignored)) continue;
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // Records the prior value first, so the destructor can restore it. A nullopt old_ means it was
  // unset and is unset again.
  if (const char* v = std::getenv(name_.c_str())) old_ = v;
  if (value)
    ::setenv(name_.c_str(), value->c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
  if (old_)
    ::setenv(name_.c_str(), old_->c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

void write_text(const std::filesystem::path& p, const std::string& text) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << text;
  // Checked after the write, so both a failed open and a failed write raise.
  if (!f) throw std::runtime_error("cannot write " + p.string());
}

std::string read_text(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  // If the file cannot be opened, nothing is inserted and an empty string comes back rather than
  // an error.
  ss << f.rdbuf();
  return ss.str();
}

struct LogCapture::Impl {
  std::ostringstream out;
  // out is declared before sink, so it exists when the sink takes a reference to it. Holding Impl
  // behind a pointer keeps that address fixed.
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink =
      std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
};

LogCapture::LogCapture() : impl_(std::make_unique<Impl>()) {
  // Level name, space, message; the sink adds the line end.
  impl_->sink->set_pattern("%l %v");
  velmora::log::install({impl_->sink}, spdlog::level::info);
}

LogCapture::~LogCapture() {
  velmora::log::uninstall();
}

std::string LogCapture::text() const {
  // Flushes so records still held by the sink appear in the text.
  impl_->sink->flush();
  return impl_->out.str();
}

void LogCapture::clear() {
  impl_->out.str("");
}

bool wait_until(const std::function<bool()>& cond, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // The condition is tested before the deadline, so one that already holds returns true even with
  // a zero timeout. After that it is rechecked every 5 ms.
  while (!cond()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

Child::Child(const std::string& program, const std::vector<std::string>& args,
             const std::map<std::string, std::string>& env, const std::vector<std::string>& unset,
             const std::filesystem::path& cwd) {
  int pin[2], pout[2], perr[2];
  // O_CLOEXEC keeps these ends out of the exec'd program. The dup2 copies onto 0, 1 and 2 do not
  // carry the flag, so only those survive.
  if (::pipe2(pin, O_CLOEXEC) || ::pipe2(pout, O_CLOEXEC) || ::pipe2(perr, O_CLOEXEC))
    throw std::runtime_error("pipe failed");
  std::vector<std::string> envs;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    std::string k = kv.substr(0, kv.find('='));
    bool drop = env.count(k) > 0;
    // An entry is dropped when its name appears in env or in unset. env is appended afterwards, so
    // a name in both ends up set.
    for (const auto& u : unset) drop = drop || u == k;
    if (!drop) envs.push_back(kv);
  }
  for (const auto& [k, v] : env) envs.push_back(k + "=" + v);
  // execve takes char*. The strings stay alive in this frame, and in the forked copy of it, until
  // exec.
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);

  // Everything is built before the fork, so the child only calls dup2, signal, chdir, execve and
  // _exit.
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::dup2(pin[0], 0);
    ::dup2(pout[1], 1);
    ::dup2(perr[1], 2);
    // As a shell starts a program, whatever this test program does with SIGPIPE.
    ::signal(SIGPIPE, SIG_DFL);
    // 126 marks a failed chdir and 127 a failed exec, so wait() can tell the two apart.
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(pin[0]);
  ::close(pout[1]);
  ::close(perr[1]);
  in_ = pin[1];
  out_ = pout[0];
  err_ = perr[0];
  ::fcntl(out_, F_SETFL, O_NONBLOCK);
  ::fcntl(err_, F_SETFL, O_NONBLOCK);
}

Child::~Child() {
  // A child never waited for is killed and reaped, so none outlives the test.
  if (!status_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int st;
    ::waitpid(pid_, &st, 0);
  }
  if (in_ >= 0) ::close(in_);
  if (out_ >= 0) ::close(out_);
  if (err_ >= 0) ::close(err_);
}

void Child::write_stdin(const std::string& bytes) {
  std::size_t off = 0;
  while (off < bytes.size()) {
    // Writes may be partial; the loop resumes at off until every byte is sent.
    ssize_t n = ::write(in_, bytes.data() + off, bytes.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("write to child failed");
    }
    off += static_cast<std::size_t>(n);
  }
}

void Child::close_stdin() {
  if (in_ >= 0) ::close(in_);
  // -1 marks the end as closed, so the destructor does not close it twice.
  in_ = -1;
}

void Child::close_stdout() {
  // Drains first, so output already sent is kept before the pipe goes away.
  pump();
  if (out_ >= 0) ::close(out_);
  out_ = -1;
}

void Child::signal(int sig) {
  // Once the status is known the pid has been reaped and may belong to another process.
  if (!status_) ::kill(pid_, sig);
}

void Child::pump() {
  char buf[65536];
  // A closed out_ (-1) fails the read at once. EOF, EAGAIN and errors all end that pipe's loop.
  for (auto [fd, dst] : {std::pair{out_, &out_buf_}, std::pair{err_, &err_buf_}}) {
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) break;
      dst->append(buf, static_cast<std::size_t>(n));
    }
  }
}

std::optional<int> Child::wait(std::chrono::milliseconds timeout) {
  // A reaped child cannot be waited on again, so the cached status is returned.
  if (status_) return status_;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Drains on every round, so a child that fills a pipe does not block and never exit.
    pump();
    int st = 0;
    pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      // Takes the output written just before the exit.
      pump();
      // A child killed by SIGKILL (9) gives 137.
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      return status_;
    }
    // On a timeout the child keeps running; the destructor kills it.
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::string Child::out() {
  pump();
  return out_buf_;
}

std::string Child::err() {
  pump();
  return err_buf_;
}

bool Child::wait_out(const std::function<bool(const std::string&)>& pred,
                     std::chrono::milliseconds timeout) {
  return wait_until(
      [&] {
        // The predicate sees everything read so far, not only the new bytes.
        pump();
        return pred(out_buf_);
      },
      timeout);
}

}  // namespace velmora::testing
