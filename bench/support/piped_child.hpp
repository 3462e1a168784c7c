// A program started for a benchmark with its standard input and output on pipes, its
// standard error thrown away, in a fresh folder of its own (the log files land there).
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {

struct PipedChild {
  pid_t pid = -1;
  int in = -1;   // the child's standard input, to write to
  int out = -1;  // the child's standard output, to read from
  std::string dir;
};

// `dir_template` is a mkdtemp template ("/tmp/name_XXXXXX"); the caller removes the folder.
inline PipedChild spawn_piped(std::vector<std::string> args, std::vector<std::string> env,
                              std::string dir_template) {
  PipedChild child;
  int in[2], out[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addclose(&fa, in[1]);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  child.dir = std::move(dir_template);
  if (!::mkdtemp(child.dir.data())) throw std::runtime_error("mkdtemp");
  posix_spawn_file_actions_addchdir_np(&fa, child.dir.c_str());
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (posix_spawn(&child.pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0)
    throw std::runtime_error("spawn");
  posix_spawn_file_actions_destroy(&fa);
  ::close(in[0]);
  ::close(out[1]);
  child.in = in[1];
  child.out = out[0];
  return child;
}

// Writes all of `bytes` to `fd`, blocking while the pipe is full.
inline void write_all(int fd, const std::string& bytes, const char* what) {
  std::size_t off = 0;
  while (off < bytes.size()) {
    auto n = ::write(fd, bytes.data() + off, bytes.size() - off);
    if (n <= 0) throw std::runtime_error(what);
    off += static_cast<std::size_t>(n);
  }
}

}  // namespace bench
