#pragma once
// A connection's outgoing texts: any thread may send; the connection's own thread takes
// them. Unbounded and never blocking for the sender. Once closed, sends fail.

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace tunedock::browser_tabs {

class Outbox {
 public:
  // `wake` is called after each accepted send, under the outbox's lock; it must only
  // post work to the connection's thread.
  explicit Outbox(std::function<void()> wake = {}) : wake_(std::move(wake)) {}

  // False when the outbox is closed (the text is dropped).
  bool send(std::string text);
  // Everything queued so far, oldest first.
  std::deque<std::string> take_all();
  // Later sends fail; queued texts are discarded.
  void close();
  bool closed() const;

 private:
  mutable std::mutex mu_;
  std::deque<std::string> q_;
  bool closed_ = false;
  std::function<void()> wake_;
};

}  // namespace tunedock::browser_tabs
