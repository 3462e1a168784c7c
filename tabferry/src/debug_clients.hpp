#pragma once
// The receivers of mirrored traffic: one unbounded queue per debug client. A broadcast
// never waits (but for the lock); a client that has gone is dropped by the next one.

#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "velmora/handoff.hpp"

namespace tabferry {

class DebugClients {
 public:
  // A new client's queue; it receives what is broadcast from now on.
  velmora::Receiver<std::string> register_client();
  // A copy of the text to every client, in registration order.
  void broadcast(const std::string& text);
  std::size_t size() const;

 private:
  mutable std::mutex mu_;
  std::vector<velmora::Sender<std::string>> clients_;
};

inline velmora::Receiver<std::string> register_debug_client(DebugClients& d) {
  return d.register_client();
}
inline void broadcast_debug(DebugClients& d, const std::string& text) {
  d.broadcast(text);
}

}  // namespace tabferry
