#pragma once
// The tab link server: the "browser-tabs" thread listens on 127.0.0.1 and starts one
// "browser-tabs-conn" thread per accepted connection.

#include <chrono>
#include <cstdint>
#include <memory>

#include "browser_tabs/server_options.hpp"
#include "browser_tabs/tabs_state.hpp"

namespace tunedock::browser_tabs {

class TabsServer {
 public:
  TabsServer(std::shared_ptr<TabsState> state, TabsServerOptions options);
  // Stops the server (see stop()).
  ~TabsServer();
  TabsServer(const TabsServer&) = delete;
  TabsServer& operator=(const TabsServer&) = delete;

  // Starts the "browser-tabs" thread; binding is retried until it succeeds.
  void start();
  // The port listened on; 0 until listening.
  std::uint16_t port() const;
  // Waits until the server listens; false on time-out.
  bool wait_listening(std::chrono::milliseconds timeout) const;
  // The number of connection threads alive.
  std::size_t live_connections() const;
  // Stops accepting, ends every connection and waits for their threads. The program
  // itself never stops the server; tests and an orderly shutdown do.
  void stop();

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

// The body of the program's "browser-tabs" thread: serves for the rest of the process on
// the program's port (or the test override in TUNEDOCK_TABS_PORT).
void tabs_thread_body(std::shared_ptr<TabsState> state);

}  // namespace tunedock::browser_tabs
