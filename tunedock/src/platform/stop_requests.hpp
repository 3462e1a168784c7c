#pragma once
// The system's requests to end the program (on Linux SIGTERM and SIGINT): taken from
// their default handling at the very start, then answered by a watcher of our own. A
// reader of standard output that goes away is not one of them: writing there then fails
// like any other write (on Linux SIGPIPE is ignored) and the program goes on.

#include <functional>
#include <memory>
#include <string>

namespace tunedock::platform {

class StopRequests {
 public:
  // Takes the requests over for the whole process. Call it first thing in `main`, before
  // any thread starts, so that every thread leaves them to the watcher.
  static std::unique_ptr<StopRequests> claim();

  // Ends the watch (when it still runs) and waits for the watcher.
  virtual ~StopRequests() = default;
  // Starts the watcher: `on_stop` runs once, on the watcher's own thread, with a short
  // description of the request ("signal 15").
  virtual void watch(std::function<void(const std::string& what)> on_stop) = 0;
};

}  // namespace tunedock::platform
