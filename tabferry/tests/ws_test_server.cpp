/*
 * A loopback WebSocket server for tests, run by one io_context on its own thread, behaving in one
 * of three modes. In Accept mode each connection becomes a Session, which reads the upgrade
 * request, records its header names, completes the handshake and then records every message it
 * receives. In Silent mode sockets are kept open and never read. In RefuseHandshake mode each
 * connection gets a 403 response. Test-thread calls reach the newest session only by posting to
 * the io thread, and counters and received messages are shared through a mutex that the accessors
 * read.
 */
#include "ws_test_server.hpp"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <mutex>
#include <thread>

#include "velmora/testing.hpp"

namespace tabferry::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using asio::ip::tcp;
using boost::system::error_code;

namespace {

struct Outgoing {
  enum Kind { Text, Binary, Ping, Close } kind;
  std::string data;
  // Used only by Close frames.
  std::uint16_t code = 0;
};

}  // namespace

// Handlers hold the Impl by raw pointer: it outlives its io_context's run, and destroying
// the io_context releases every session still waiting.
struct WsTestServer::Impl {
  struct Session : std::enable_shared_from_this<Session> {
    // `index` is the connection's accept number and selects its slot in `received`.
    Session(Impl& o, tcp::socket s, int idx) : owner(o), ws(std::move(s)), index(idx) {}
    Impl& owner;
    websocket::stream<beast::tcp_stream> ws;
    int index;
    beast::flat_buffer buffer;
    std::deque<Outgoing> queue;
    bool writing = false;

    http::request<http::string_body> request;

    void start() {
      // The upgrade request is read first so that its header fields can be recorded.
      http::async_read(beast::get_lowest_layer(ws), buffer, request,
                       [self = shared_from_this()](error_code ec, std::size_t) {
                         // A connection that fails before sending a complete request is dropped
                         // without a handshake and without a record.
                         if (ec) return;
                         std::vector<std::string> names;
                         for (const auto& f : self->request) {
                           std::string n(f.name_string());
                           for (auto& ch : n) ch = static_cast<char>(std::tolower(ch));
                           names.push_back(n);
                         }
                         {
                           std::lock_guard lk(self->owner.mu);
                           // Only the most recent request's names are kept, lowercased, whichever
                           // session sent them.
                           self->owner.last_handshake_fields = names;
                         }
                         // The request already read is handed to accept, so the handshake does not
                         // read it a second time.
                         self->ws.async_accept(self->request,
                                               [self](error_code ec) { self->on_accept(ec); });
                       });
    }
    void on_accept(error_code ec) {
      if (ec) return;
      {
        std::lock_guard lk(owner.mu);
        ++owner.handshakes;
        // Grows `received` so the slot for this index exists. With accept numbers 0 and 1, if the
        // second handshake finishes first the size becomes 2, and slot 0 stays empty until the
        // first session is accepted.
        owner.received.resize(std::max<std::size_t>(owner.received.size(), index + 1));
        // Every send, close, cut and drop goes to this session from now on.
        owner.newest = shared_from_this();
      }
      do_read();
    }
    void do_read() {
      ws.async_read(buffer, [self = shared_from_this()](error_code ec, std::size_t n) {
        // The first read error, a close frame included, ends this session's read loop, and nothing
        // more is recorded for it.
        if (ec) return;
        std::string text = ws_text(self->buffer, self->ws.got_text(), n);
        self->buffer.consume(self->buffer.size());
        {
          std::lock_guard lk(self->owner.mu);
          self->owner.received[self->index].push_back(text);
          self->owner.all.push_back(std::move(text));
        }
        self->do_read();
      });
    }
    static std::string ws_text(beast::flat_buffer& b, bool text, std::size_t n) {
      if (!text) return "<binary " + std::to_string(n) + ">";
      return beast::buffers_to_string(b.data());
    }
    void enqueue(Outgoing o) {
      // Runs only on the io thread, since callers arrive through on_newest, so the queue needs no
      // lock. Queued frames go out one at a time in the order they were queued.
      queue.push_back(std::move(o));
      if (!writing) do_write();
    }
    void do_write() {
      if (queue.empty()) {
        writing = false;
        return;
      }
      writing = true;
      // The element stays at the front until its write completes, and a deque's push_back keeps
      // references to existing elements valid, so this buffer outlives the write.
      auto& o = queue.front();
      // Write errors are ignored, and the queue moves on to its next item either way.
      auto done = [self = shared_from_this()](error_code, std::size_t = 0) {
        self->queue.pop_front();
        self->do_write();
      };
      switch (o.kind) {
        case Outgoing::Text:
          ws.text(true);
          ws.async_write(asio::buffer(o.data), done);
          break;
        case Outgoing::Binary:
          ws.binary(true);
          ws.async_write(asio::buffer(o.data), done);
          break;
        case Outgoing::Ping:
          ws.async_ping(websocket::ping_data(o.data.c_str()), [done](error_code ec) { done(ec); });
          break;
        case Outgoing::Close:
          ws.async_close(
              websocket::close_reason(static_cast<websocket::close_code>(o.code), o.data),
              [done](error_code ec) { done(ec); });
          break;
      }
    }
  };

  explicit Impl(Mode m)
      : mode(m), acceptor(ioc, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {}

  void do_accept() {
    // Every TCP connection is counted and numbered, whatever the mode.
    acceptor.async_accept([self = this](error_code ec, tcp::socket s) {
      if (ec) return;
      int idx;
      {
        std::lock_guard lk(self->mu);
        idx = self->accepts++;
      }
      switch (self->mode) {
        case Mode::Accept: {
          auto sess = std::make_shared<Session>(*self, std::move(s), idx);
          sess->start();
          break;
        }
        case Mode::Silent:
          // The socket is kept open and never read, so the client's handshake waits for a response
          // that never comes.
          self->silent.push_back(std::move(s));
          break;
        case Mode::RefuseHandshake: {
          auto sock = std::make_shared<tcp::socket>(std::move(s));
          auto buf = std::make_shared<beast::flat_buffer>();
          auto req = std::make_shared<http::request<http::string_body>>();
          // These shared pointers keep the socket, buffer and request alive until the read
          // completes, and the response is held in the same way until its write completes.
          http::async_read(*sock, *buf, *req, [sock, buf, req](error_code ec, std::size_t) {
            if (ec) return;
            auto res =
                std::make_shared<http::response<http::string_body>>(http::status::forbidden, 11);
            res->body() = "no";
            res->prepare_payload();
            http::async_write(*sock, *res, [sock, res](error_code, std::size_t) {
              error_code ignored;
              sock->shutdown(tcp::socket::shutdown_both, ignored);
            });
          });
          break;
        }
      }
      // Re-arms the accept after each success; an accept error ends the accept loop.
      self->do_accept();
    });
  }

  template <class F>
  void on_newest(F f) {
    // Runs on the io thread, so sessions are touched there only. If no session has finished its
    // handshake, or the newest is gone, `f` is silently skipped.
    asio::post(ioc, [self = this, f] {
      std::shared_ptr<Session> s;
      {
        std::lock_guard lk(self->mu);
        s = self->newest.lock();
      }
      if (s) f(*s);
    });
  }

  Mode mode;
  asio::io_context ioc;
  tcp::acceptor acceptor;
  std::vector<tcp::socket> silent;
  std::thread thread;
  mutable std::mutex mu;
  int accepts = 0;
  int handshakes = 0;
  std::weak_ptr<Session> newest;
  std::vector<std::vector<std::string>> received;
  std::vector<std::string> all;
  std::vector<std::string> last_handshake_fields;
};

WsTestServer::WsTestServer(Mode mode) : impl_(std::make_unique<Impl>(mode)) {
  // An accept is pending before run() starts, so the io_context has work and run() does not return
  // at once.
  impl_->do_accept();
  impl_->thread = std::thread([i = impl_.get()] { i->ioc.run(); });
}

WsTestServer::~WsTestServer() {
  // Stopping before the join lets the thread's run() return even while sessions wait on reads.
  impl_->ioc.stop();
  impl_->thread.join();
}

std::uint16_t WsTestServer::port() const {
  return impl_->acceptor.local_endpoint().port();
}
std::string WsTestServer::url() const {
  return "ws://127.0.0.1:" + std::to_string(port());
}

int WsTestServer::tcp_accepts() const {
  std::lock_guard lk(impl_->mu);
  return impl_->accepts;
}
int WsTestServer::connections() const {
  std::lock_guard lk(impl_->mu);
  return impl_->handshakes;
}
std::vector<std::string> WsTestServer::received(int n) const {
  std::lock_guard lk(impl_->mu);
  // An index that is negative or not yet reached gives an empty list.
  if (n < 0 || static_cast<std::size_t>(n) >= impl_->received.size()) return {};
  return impl_->received[n];
}
std::vector<std::string> WsTestServer::handshake_fields() const {
  std::lock_guard lk(impl_->mu);
  return impl_->last_handshake_fields;
}
std::vector<std::string> WsTestServer::all_received() const {
  std::lock_guard lk(impl_->mu);
  return impl_->all;
}
bool WsTestServer::wait_for(const std::function<bool()>& cond, std::chrono::milliseconds t) const {
  return velmora::testing::wait_until(cond, t);
}
bool WsTestServer::wait_received(std::size_t count, std::chrono::milliseconds t) const {
  // Counts messages from all sessions together.
  return wait_for([&] { return all_received().size() >= count; }, t);
}

void WsTestServer::send_text(const std::string& text) {
  // Each sender copies its data into the posted task, because the call returns before the task
  // runs.
  impl_->on_newest([text](Impl::Session& s) { s.enqueue({Outgoing::Text, text}); });
}
void WsTestServer::send_binary(const std::string& data) {
  impl_->on_newest([data](Impl::Session& s) { s.enqueue({Outgoing::Binary, data}); });
}
void WsTestServer::ping(const std::string& data) {
  impl_->on_newest([data](Impl::Session& s) { s.enqueue({Outgoing::Ping, data}); });
}
void WsTestServer::close(std::uint16_t code, const std::string& reason) {
  impl_->on_newest([code, reason](Impl::Session& s) {
    s.enqueue({Outgoing::Close, reason, code});
  });
}
void WsTestServer::cut_mid_message() {
  impl_->on_newest([](Impl::Session& s) {
    auto& sock = beast::get_lowest_layer(s.ws).socket();
    // FIN + text, unmasked, 100 bytes announced; 5 follow.
    const char frame[] = {'\x81', 100, 'h', 'e', 'l', 'l', 'o'};
    error_code ec;
    asio::write(sock, asio::buffer(frame, sizeof frame), ec);
    sock.shutdown(tcp::socket::shutdown_both, ec);
    sock.close(ec);
  });
}
void WsTestServer::drop() {
  impl_->on_newest([](Impl::Session& s) {
    error_code ec;
    // No close frame is sent. The session's pending read then fails, which ends its read loop.
    beast::get_lowest_layer(s.ws).socket().shutdown(tcp::socket::shutdown_both, ec);
    beast::get_lowest_layer(s.ws).socket().close(ec);
  });
}

}  // namespace tabferry::testing
