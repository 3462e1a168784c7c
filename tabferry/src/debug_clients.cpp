/*
 * Holds one sender per debug client under one mutex; register_client adds to the list and
 * broadcast prunes it.
 */
#include "debug_clients.hpp"

namespace tabferry {

velmora::Receiver<std::string> DebugClients::register_client() {
  auto [tx, rx] = velmora::channel<std::string>();
  std::lock_guard lk(mu_);
  clients_.push_back(std::move(tx));
  return std::move(rx);
}

void DebugClients::broadcast(const std::string& text) {
  std::lock_guard lk(mu_);
  for (auto it = clients_.begin(); it != clients_.end();) {
    // Only a gone receiver (Closed) removes the client; any other result keeps it.
    if (it->try_send(text) == velmora::SendResult::Closed) {
      it = clients_.erase(it);
    } else {
      ++it;
    }
  }
}

std::size_t DebugClients::size() const {
  std::lock_guard lk(mu_);
  return clients_.size();
}

}  // namespace tabferry
