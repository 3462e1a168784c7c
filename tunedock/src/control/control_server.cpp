#include "control/control_server.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <deque>
#include <set>

#include "control/transport.hpp"
#include "velmora/log.hpp"
#include "velmora/thread_name.hpp"
#include "velmora/utf8_path.hpp"

namespace tunedock::control {

namespace asio = boost::asio;

namespace {

// A request line can carry a whole desktop section; anything longer is not one.
constexpr std::size_t kMaxLineBytes = 1 << 20;
// A client that stops reading is dropped rather than let the program's memory grow: by
// the number of lines, and by their bytes, as an answer repeats an id of up to a line.
constexpr std::size_t kMaxQueuedLines = 10000;
constexpr std::size_t kMaxQueuedBytes = 16 * kMaxLineBytes;
// What one read takes from a client at most.
constexpr std::size_t kReadChunkBytes = 64 * 1024;
// A failed accept is tried again after this pause, not at once in a loop.
constexpr auto kAcceptRetry = std::chrono::milliseconds(100);

const velmora::log::Logger& lg() {
  static const auto l = velmora::log::target("tunedock_lib::control");
  return l;
}

}  // namespace

class Session;

struct ControlServer::Impl {
  // Shared with the answers of requests still in flight, which may outlive the server.
  std::shared_ptr<asio::io_context> ioc = std::make_shared<asio::io_context>();
  std::unique_ptr<Listener> listener;
  asio::steady_timer retry{*ioc};
  std::map<std::string, OpHandler> ops;
  std::set<std::shared_ptr<Session>> sessions;  // touched on the channel's thread only
  std::thread thread;
  bool started = false;
  bool closing = false;  // on the channel's thread

  void do_accept();
  void on_accept(boost::system::error_code ec, std::unique_ptr<Connection> conn);
};

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(ControlServer::Impl& server, std::unique_ptr<Connection> conn)
      : server_(server), conn_(std::move(conn)), chunk_(kReadChunkBytes) {}

  void run() { do_read(); }

  void send(std::string line) {
    if (closing_) return;
    // One line always goes, however long, when nothing else waits.
    if (!queue_.empty() &&
        (queue_.size() >= kMaxQueuedLines || queued_bytes_ + line.size() > kMaxQueuedBytes)) {
      lg()->warn("control client not reading: {} lines ({} bytes) queued, dropping it",
                 queue_.size(), queued_bytes_);
      close();
      return;
    }
    queued_bytes_ += line.size();
    queue_.push_back(std::move(line));
    if (queue_.size() == 1) do_write();
  }

  void close() {
    if (closing_) return;
    closing_ = true;
    conn_->close();
    server_.sessions.erase(shared_from_this());
  }

 private:
  void do_read() {
    conn_->read_some(asio::buffer(chunk_),
                     [self = shared_from_this()](boost::system::error_code ec, std::size_t n) {
                       self->on_read(ec, n);
                     });
  }

  void on_read(boost::system::error_code ec, std::size_t n) {
    if (closing_) return;
    if (ec) {
      close();
      return;
    }
    const std::size_t searched = pending_.size();
    pending_.append(chunk_.data(), n);
    std::size_t from = 0;
    for (auto end = pending_.find('\n', searched); end != std::string::npos;
         end = pending_.find('\n', from)) {
      if (end - from > kMaxLineBytes) break;
      std::string line = pending_.substr(from, end - from);
      from = end + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.find_first_not_of(" \t") != std::string::npos) handle(line);
      if (closing_) return;
    }
    pending_.erase(0, from);
    const auto end = pending_.find('\n');
    if ((end == std::string::npos ? pending_.size() : end) > kMaxLineBytes) {
      // No line end within the limit: the stream cannot be resynchronised.
      send(err_line(nullptr, "line longer than " + std::to_string(kMaxLineBytes) + " bytes"));
      finish_after_writes_ = true;
      pending_.clear();
      return;
    }
    do_read();
  }

  void handle(const std::string& line) {
    ParsedLine parsed = parse_request_line(line);
    if (!parsed.ok) {
      send(std::move(parsed.refusal));
      return;
    }
    const Request& req = parsed.request;
    auto it = server_.ops.find(req.op);
    if (it == server_.ops.end()) {
      send(err_line(req.id, "unknown op `" + req.op + "`"));
      return;
    }
    std::weak_ptr<Session> weak = weak_from_this();
    Reply reply = [weak, ioc = server_.ioc, id = req.id](Answer a) {
      std::string out = a.ok() ? ok_line(id, *a) : err_line(id, a.error());
      asio::post(*ioc, [weak, out = std::move(out)]() mutable {
        if (auto s = weak.lock()) s->send(std::move(out));
      });
    };
    try {
      it->second(req, std::move(reply));
    } catch (const std::exception& e) {
      // A handler fault answers this request only; the channel goes on.
      lg()->error("control op `{}` failed: {}", req.op, e.what());
      send(err_line(req.id, std::string("internal error: ") + e.what()));
    }
  }

  void do_write() {
    const std::string& front = queue_.front();
    conn_->write_some(asio::buffer(front.data() + written_, front.size() - written_),
                      [self = shared_from_this()](boost::system::error_code ec, std::size_t n) {
                        self->on_write(ec, n);
                      });
  }

  void on_write(boost::system::error_code ec, std::size_t n) {
    if (closing_) return;
    if (ec) {
      close();
      return;
    }
    written_ += n;
    if (written_ < queue_.front().size()) {
      do_write();
      return;
    }
    written_ = 0;
    queued_bytes_ -= queue_.front().size();
    queue_.pop_front();
    if (!queue_.empty()) {
      do_write();
    } else if (finish_after_writes_) {
      close();
    }
  }

  ControlServer::Impl& server_;
  std::unique_ptr<Connection> conn_;
  std::vector<char> chunk_;
  std::string pending_;  // bytes read that do not yet end a line
  std::deque<std::string> queue_;
  std::size_t queued_bytes_ = 0;
  std::size_t written_ = 0;  // of the queue's first line
  bool closing_ = false;
  bool finish_after_writes_ = false;
};

void ControlServer::Impl::do_accept() {
  listener->accept([this](boost::system::error_code ec, std::unique_ptr<Connection> conn) {
    on_accept(ec, std::move(conn));
  });
}

void ControlServer::Impl::on_accept(boost::system::error_code ec,
                                    std::unique_ptr<Connection> conn) {
  if (closing || ec == asio::error::operation_aborted) return;
  if (ec) {
    lg()->warn("control channel: accept failed: {}", ec.message());
    retry.expires_after(kAcceptRetry);
    retry.async_wait([this](boost::system::error_code wait_ec) {
      if (!wait_ec && !closing) do_accept();
    });
    return;
  }
  auto s = std::make_shared<Session>(*this, std::move(conn));
  sessions.insert(s);
  s->run();
  do_accept();
}

ControlServer::ControlServer() : impl_(std::make_unique<Impl>()) {}

ControlServer::~ControlServer() {
  stop();
}

void ControlServer::add_op(std::string op, OpHandler handler) {
  impl_->ops[std::move(op)] = std::move(handler);
}

velmora::Status ControlServer::start(const std::filesystem::path& path) {
  if (impl_->started) return velmora::Error{"the control channel is already running"};
  auto listener = listen(*impl_->ioc, path);
  if (!listener) return velmora::Error{listener.error()};
  impl_->listener = std::move(*listener);
  impl_->started = true;
  impl_->closing = false;
  impl_->do_accept();
  impl_->thread = std::thread([impl = impl_.get()] {
    velmora::set_thread_name("control");
    try {
      impl->ioc->run();
    } catch (const std::exception& e) {
      lg()->error("control channel stopped: {}", e.what());
    }
  });
  lg()->info("control channel listening on {}", velmora::path_to_utf8(path));
  return {};
}

void ControlServer::broadcast(const Json& line) {
  std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
  asio::post(*impl_->ioc, [impl = impl_.get(), text = std::move(text)] {
    // Copy: a send may drop a client that stopped reading.
    auto sessions = impl->sessions;
    for (const auto& s : sessions) s->send(text);
  });
}

void ControlServer::stop() {
  if (!impl_->started) return;
  impl_->started = false;
  // Once the acceptor and every connection are closed, run() runs out of work and returns.
  asio::post(*impl_->ioc, [impl = impl_.get()] {
    impl->closing = true;
    impl->retry.cancel();
    impl->listener->close();
    auto sessions = impl->sessions;
    for (const auto& s : sessions) s->close();
  });
  if (impl_->thread.joinable()) impl_->thread.join();
  impl_->sessions.clear();
  impl_->listener.reset();
}

}  // namespace tunedock::control
