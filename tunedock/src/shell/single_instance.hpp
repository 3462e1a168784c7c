#pragma once
// One running instance per user. The first start holds a lock file and listens on a UNIX
// socket, both in a folder only this user can enter ($XDG_RUNTIME_DIR/{identifier},
// else {temp}/{identifier}-{uid}); a later start connects, hands over and ends. Each side
// checks that the other runs as the same user.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <variant>

#include "velmora/expected.hpp"

namespace tunedock::shell {

// The folder the guard lives in, created 0700 when missing; refused when it is not a
// plain folder of this user that no one else may enter.
velmora::Expected<std::filesystem::path> instance_dir(const std::string& identifier);

class SingleInstance {
 public:
  struct HandedOver {};

  // Becomes the running instance, or hands over to the one already running. On the
  // running instance `on_second` runs on the guard's own thread for each later start;
  // the caller posts it on to its main thread.
  using Acquired = std::variant<std::unique_ptr<SingleInstance>, HandedOver>;
  static velmora::Expected<Acquired> acquire(const std::string& identifier,
                                             std::function<void()> on_second);

  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  const std::filesystem::path& socket_path() const { return socket_path_; }

 private:
  SingleInstance() = default;
  void serve();
  void serve_one(int conn);

  std::filesystem::path socket_path_;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  std::function<void()> on_second_;
  std::thread thread_;
};

}  // namespace tunedock::shell
