/*
 * Turns a worker thread's start-up reply into a failure text: nullopt on an ok Status, its error
 * otherwise, or the caller's text when the channel closes or the limit passes.
 */
#include "startup/startup_wait.hpp"

namespace tunedock::app {

std::optional<std::string> wait_startup_reply(velmora::ReplyReceiver<velmora::Status>& ready,
                                              const StartupTexts& texts,
                                              std::chrono::milliseconds limit) {
  velmora::Status reply;
  switch (ready.receive_until(std::chrono::steady_clock::now() + limit, reply)) {
    case velmora::RecvStatus::Message:
      if (reply.ok()) return std::nullopt;
      return reply.error();
    case velmora::RecvStatus::Closed:
      return texts.closed;
    case velmora::RecvStatus::Timeout:
      // A reply that comes later goes nowhere.
      ready.close();
      return texts.timed_out;
  }
  // Any status outside the three cases counts as closed.
  return texts.closed;
}

}  // namespace tunedock::app
