#include "browser_tabs/tabs_server.hpp"

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "browser_tabs/log_text.hpp"
#include "browser_tabs/tab_session.hpp"
#include "browser_tabs/tabs_log.hpp"
#include "velmora/log.hpp"
#include "velmora/thread_name.hpp"

namespace tunedock::browser_tabs {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

struct TabsServer::Impl : std::enable_shared_from_this<TabsServer::Impl> {
  Impl(std::shared_ptr<TabsState> s, TabsServerOptions o) : state(std::move(s)), options(o) {}

  std::shared_ptr<TabsState> state;
  const TabsServerOptions options;
  asio::io_context ioc{1};
  tcp::acceptor acceptor{ioc};
  std::thread thread;
  std::atomic<std::uint16_t> port{0};

  // Guards everything below; `cv` signals a change of any of it.
  mutable std::mutex mu;
  mutable std::condition_variable cv;
  bool stopping = false;
  bool warned_bind = false;
  std::size_t live = 0;
  std::uint64_t next_conn_key = 0;
  std::map<std::uint64_t, std::function<void()>> enders;

  void run() {
    velmora::set_thread_name("browser-tabs");
    try {
      if (!bind_until_listening()) return;
      do_accept();
      ioc.run();
    } catch (const std::exception& e) {
      lg()->error("browser tabs server stopped: {}", e.what());
    }
  }

  // Retries every `bind_retry` until listening; false when stopped first.
  bool bind_until_listening() {
    for (;;) {
      error_code ec;
      acceptor.open(tcp::v4(), ec);
      // No address reuse: a second program on the port must fail to bind, not share it.
      if (!ec) acceptor.bind({asio::ip::address_v4::loopback(), options.port}, ec);
      if (!ec) acceptor.listen(128, ec);
      if (!ec) {
        {
          std::lock_guard lk(mu);
          port = acceptor.local_endpoint().port();
        }
        lg()->info("waiting for browser tabs on 127.0.0.1:{}", port.load());
        cv.notify_all();
        return true;
      }
      error_code ignored;
      acceptor.close(ignored);
      std::unique_lock lk(mu);
      if (!warned_bind) {
        warned_bind = true;
        lg()->warn("browser tabs unavailable, port {} is taken ({}); retrying", options.port,
                   ec.message());
      }
      if (cv.wait_for(lk, options.bind_retry, [&] { return stopping; })) return false;
    }
  }

  // A connection accepted into the I/O context its own thread will run; the socket is
  // declared last, so that it always goes before its context.
  struct Accepted {
    std::shared_ptr<asio::io_context> ioc;
    tcp::socket socket;
  };

  // Each connection is accepted straight into its own context: on Windows a socket stays
  // with the completion port it was opened on, so it cannot be handed from this context
  // to another once accepted.
  void do_accept() {
    auto conn_ioc = std::make_shared<asio::io_context>(1);
    acceptor.async_accept(*conn_ioc,
                          [self = shared_from_this(), conn_ioc](error_code ec, tcp::socket socket) {
                            self->on_accept(ec, Accepted{conn_ioc, std::move(socket)});
                          });
  }

  void on_accept(error_code ec, Accepted conn) {
    if (!acceptor.is_open()) return;
    if (!ec) start_connection(std::move(conn));
    do_accept();
  }

  void start_connection(Accepted conn) {
    std::uint64_t key = 0;
    {
      std::lock_guard lk(mu);
      if (stopping) return;
      if (live >= options.max_connections) {
        lg()->warn("refused a browser tabs connection: already {} connections open", live);
        return;  // the socket closes as it goes out of scope
      }
      ++live;
      key = ++next_conn_key;
    }
    try {
      // The socket goes with the thread, and is closed with the lambda if none can be made.
      std::thread([self = shared_from_this(), conn = std::move(conn), key]() mutable {
        velmora::set_thread_name("browser-tabs-conn");
        serve_tab_connection(self->state, *conn.ioc, std::move(conn.socket), self->options,
                             [&](std::function<void()> end) {
                               std::lock_guard lk(self->mu);
                               if (!end)
                                 self->enders.erase(key);
                               else if (self->stopping)
                                 end();
                               else
                                 self->enders.emplace(key, std::move(end));
                             });
        self->connection_ended(key);
      }).detach();
    } catch (const std::system_error& e) {
      lg()->warn("refused a browser tabs connection: {}", e.what());
      connection_ended(key);
    }
  }

  void connection_ended(std::uint64_t key) {
    std::lock_guard lk(mu);
    enders.erase(key);
    --live;
    cv.notify_all();
  }

  void stop() {
    {
      std::lock_guard lk(mu);
      stopping = true;
      for (auto& [key, end] : enders) end();
    }
    cv.notify_all();
    asio::post(ioc, [self = shared_from_this()] {
      error_code ignored;
      self->acceptor.close(ignored);
    });
    if (thread.joinable()) thread.join();
    std::unique_lock lk(mu);
    cv.wait(lk, [&] { return live == 0; });
  }
};

TabsServer::TabsServer(std::shared_ptr<TabsState> state, TabsServerOptions options)
    : impl_(std::make_shared<Impl>(std::move(state), options)) {}

TabsServer::~TabsServer() {
  stop();
}

void TabsServer::start() {
  impl_->thread = std::thread([impl = impl_] { impl->run(); });
}

void TabsServer::serve() {
  impl_->run();
}

std::uint16_t TabsServer::port() const {
  return impl_->port.load();
}

bool TabsServer::wait_listening(std::chrono::milliseconds timeout) const {
  std::unique_lock lk(impl_->mu);
  return impl_->cv.wait_for(lk, timeout, [&] { return impl_->port.load() != 0; });
}

std::size_t TabsServer::live_connections() const {
  std::lock_guard lk(impl_->mu);
  return impl_->live;
}

void TabsServer::stop() {
  impl_->stop();
}

std::optional<std::uint16_t> tabs_port_from(std::optional<std::string_view> value) {
  if (!value) return kTabsPort;
  if (value->empty() || value->size() > 5) return std::nullopt;
  unsigned n = 0;
  for (char c : *value) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  if (n > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(n);
}

void run_tabs_server(std::shared_ptr<TabsState> state) {
  TabsServerOptions options;
  const char* env = std::getenv("TUNEDOCK_TABS_PORT");
  auto port = tabs_port_from(env ? std::optional<std::string_view>(env) : std::nullopt);
  if (port) {
    options.port = *port;
  } else {
    lg()->warn("ignoring TUNEDOCK_TABS_PORT \"{}\": not a port number; using {}", log_safe(env),
               kTabsPort);
  }
  TabsServer server(std::move(state), options);
  server.serve();
}

void tabs_thread_body(std::shared_ptr<TabsState> state) {
  try {
    run_tabs_server(std::move(state));
  } catch (const std::exception& e) {
    // Only resource exhaustion gets here; the program goes on without browser tabs.
    lg()->error("browser tabs unavailable: {}", e.what());
  }
}

velmora::Status start_tabs_thread(std::shared_ptr<TabsState> state) {
  try {
    std::thread(tabs_thread_body, std::move(state)).detach();
  } catch (const std::system_error& e) {
    return velmora::Error{e.what()};
  }
  return {};
}

}  // namespace tunedock::browser_tabs
