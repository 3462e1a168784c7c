#pragma once
// One tab link connection from its opening handshake to its removal, run on its own
// thread's I/O context.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <memory>

#include "browser_tabs/server_options.hpp"
#include "browser_tabs/tabs_state.hpp"

namespace tunedock::browser_tabs {

class TabSession;

// Drives one accepted socket, on the I/O context it was accepted into (the calling thread
// runs it); returns when the connection has ended and is unregistered. `on_started`
// receives a function that ends the connection from any thread, and later an empty
// function once that one may no longer be called.
void serve_tab_connection(std::shared_ptr<TabsState> state, boost::asio::io_context& ioc,
                          boost::asio::ip::tcp::socket socket, const TabsServerOptions& options,
                          const std::function<void(std::function<void()>)>& on_started);

}  // namespace tunedock::browser_tabs
