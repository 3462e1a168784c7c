#pragma once
// The tab link server: the "browser-tabs" thread listens on 127.0.0.1 and starts one
// "browser-tabs-conn" thread per accepted connection.

#include <chrono>
#include <cstdint>
#include <memory>

#include "browser_tabs/server_options.hpp"
#include "browser_tabs/tabs_state.hpp"
#include "velmora/expected.hpp"

namespace tunedock::browser_tabs {

class TabsServer {
 public:
  TabsServer(std::shared_ptr<TabsState> state, TabsServerOptions options);
  // Stops the server (see stop()).
  ~TabsServer();
  TabsServer(const TabsServer&) = delete;
  TabsServer& operator=(const TabsServer&) = delete;

  // Starts a thread that runs serve().
  void start();
  // Binds (retried until it succeeds), listens and accepts on the calling thread, which
  // becomes "browser-tabs"; returns only after stop().
  void serve();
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

// Serves for the rest of the process on the program's port, or on the test override in
// TUNEDOCK_TABS_PORT (0: any free port).
void run_tabs_server(std::shared_ptr<TabsState> state);

// The body of the program's "browser-tabs" thread.
void tabs_thread_body(std::shared_ptr<TabsState> state);

// Starts "browser-tabs" detached; an error text when the thread cannot be created (the
// program then goes on without browser tabs).
velmora::Status start_tabs_thread(std::shared_ptr<TabsState> state);

}  // namespace tunedock::browser_tabs
