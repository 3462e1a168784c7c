#pragma once
// Later starts of the program, as the running one hears of them: on the single-instance
// guard's own thread, from the very start of the run, while the shell that shows the
// window comes up later and goes earlier. The relay holds a start heard before the shell
// is up until it is, and forgets the shell before it goes.

#include <functional>
#include <memory>
#include <mutex>

namespace tunedock::app {

class SecondStartRelay {
 public:
  SecondStartRelay();

  // What the single-instance guard runs for each later start, on any thread. It keeps
  // the relay's state alive, so it may outlive the relay.
  std::function<void()> listener() const;

  // Later starts run `show` from now on until the returned connection is destroyed; a
  // start heard before runs it at once. `show` runs on the listener's thread with the
  // relay's lock held, so it should only post the work on.
  class Connection {
   public:
    Connection(Connection&&) = default;
    Connection& operator=(Connection&&) = delete;
    ~Connection();

   private:
    friend class SecondStartRelay;
    struct State;
    explicit Connection(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
  };
  [[nodiscard]] Connection connect(std::function<void()> show);

 private:
  std::shared_ptr<Connection::State> state_;
};

}  // namespace tunedock::app
