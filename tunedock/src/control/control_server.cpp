#include "control/control_server.hpp"

#include <boost/asio.hpp>
#include <deque>
#include <set>

#include "velmora/log.hpp"
#include "velmora/thread_name.hpp"

namespace tunedock::control {

namespace asio = boost::asio;
using local = asio::local::stream_protocol;

namespace {

// A request line can carry a whole desktop section; anything longer is not one.
constexpr std::size_t kMaxLineBytes = 1 << 20;
// A client that stops reading is dropped rather than let the program's memory grow: by
// the number of lines, and by their bytes, as an answer repeats an id of up to a line.
constexpr std::size_t kMaxQueuedLines = 10000;
constexpr std::size_t kMaxQueuedBytes = 16 * kMaxLineBytes;

const velmora::log::Logger& lg() {
  static const auto l = velmora::log::target("tunedock_lib::control");
  return l;
}

}  // namespace

class Session;

struct ControlServer::Impl {
  // Shared with the answers of requests still in flight, which may outlive the server.
  std::shared_ptr<asio::io_context> ioc = std::make_shared<asio::io_context>();
  local::acceptor acceptor{*ioc};
  std::map<std::string, OpHandler> ops;
  std::set<std::shared_ptr<Session>> sessions;  // touched on the channel's thread only
  std::filesystem::path path;
  std::thread thread;
  bool started = false;

  void do_accept();
  void on_accept(boost::system::error_code ec, local::socket sock);
};

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(ControlServer::Impl& server, local::socket sock)
      : server_(server), sock_(std::move(sock)), buf_(kMaxLineBytes) {}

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
    boost::system::error_code ignored;
    sock_.shutdown(local::socket::shutdown_both, ignored);
    sock_.close(ignored);
    server_.sessions.erase(shared_from_this());
  }

 private:
  void do_read() {
    asio::async_read_until(sock_, buf_, '\n',
                           [self = shared_from_this()](boost::system::error_code ec,
                                                       std::size_t n) { self->on_read(ec, n); });
  }

  void on_read(boost::system::error_code ec, std::size_t n) {
    if (closing_) return;
    if (ec == asio::error::not_found) {
      // No line end within the limit: the stream cannot be resynchronised.
      send(err_line(nullptr, "line longer than " + std::to_string(kMaxLineBytes) + " bytes"));
      finish_after_writes_ = true;
      return;
    }
    if (ec) {
      close();
      return;
    }
    std::string line(asio::buffers_begin(buf_.data()), asio::buffers_begin(buf_.data()) + n - 1);
    buf_.consume(n);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") != std::string::npos) handle(line);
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
    asio::async_write(sock_, asio::buffer(queue_.front()),
                      [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
                        self->on_write(ec);
                      });
  }

  void on_write(boost::system::error_code ec) {
    if (closing_) return;
    if (ec) {
      close();
      return;
    }
    queued_bytes_ -= queue_.front().size();
    queue_.pop_front();
    if (!queue_.empty()) {
      do_write();
    } else if (finish_after_writes_) {
      close();
    }
  }

  ControlServer::Impl& server_;
  local::socket sock_;
  asio::streambuf buf_;
  std::deque<std::string> queue_;
  std::size_t queued_bytes_ = 0;
  bool closing_ = false;
  bool finish_after_writes_ = false;
};

void ControlServer::Impl::do_accept() {
  acceptor.async_accept(
      [this](boost::system::error_code ec, local::socket sock) { on_accept(ec, std::move(sock)); });
}

void ControlServer::Impl::on_accept(boost::system::error_code ec, local::socket sock) {
  if (ec == asio::error::operation_aborted) return;
  if (ec) {
    lg()->warn("control channel: accept failed: {}", ec.message());
  } else {
    auto s = std::make_shared<Session>(*this, std::move(sock));
    sessions.insert(s);
    s->run();
  }
  do_accept();
}

ControlServer::ControlServer() : impl_(std::make_unique<Impl>()) {}

ControlServer::~ControlServer() {
  stop();
}

void ControlServer::add_op(std::string op, OpHandler handler) {
  impl_->ops[std::move(op)] = std::move(handler);
}

namespace {

// Clears a stale socket from an earlier run; refuses anything that is not one, and a
// socket some program still listens on.
velmora::Status clear_stale_socket(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  std::error_code status_ec;
  const auto kind = fs::symlink_status(path, status_ec).type();
  if (status_ec || kind == fs::file_type::not_found) return {};
  if (kind != fs::file_type::socket)
    return velmora::Error{path.string() + " exists and is not a socket"};
  asio::io_context probe_ctx;
  local::socket probe(probe_ctx);
  boost::system::error_code ec;
  probe.connect(local::endpoint(path.string()), ec);
  if (!ec) return velmora::Error{"another program is listening on " + path.string()};
  std::error_code rm;
  std::filesystem::remove(path, rm);
  if (rm)
    return velmora::Error{"cannot remove the stale socket " + path.string() + ": " + rm.message()};
  return {};
}

}  // namespace

velmora::Status ControlServer::start(const std::filesystem::path& path) {
  if (impl_->started) return velmora::Error{"the control channel is already running"};
  if (auto st = clear_stale_socket(path); !st) return st;
  boost::system::error_code ec;
  auto& acc = impl_->acceptor;
  const local::endpoint ep(path.string());
  acc.open(ep.protocol(), ec);
  if (!ec) acc.bind(ep, ec);
  if (ec) {
    acc.close();
    return velmora::Error{"cannot listen on " + path.string() + ": " + ec.message()};
  }
  // Only this user may steer the program; set before listen() so no one connects first.
  std::error_code mode_ec;
  std::filesystem::permissions(
      path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
      std::filesystem::perm_options::replace, mode_ec);
  if (mode_ec) {
    acc.close();
    std::error_code rm;
    std::filesystem::remove(path, rm);
    return velmora::Error{"cannot restrict " + path.string() + " to its owner"};
  }
  acc.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    acc.close();
    return velmora::Error{"cannot listen on " + path.string() + ": " + ec.message()};
  }
  impl_->path = path;
  impl_->started = true;
  impl_->do_accept();
  impl_->thread = std::thread([impl = impl_.get()] {
    velmora::set_thread_name("control");
    try {
      impl->ioc->run();
    } catch (const std::exception& e) {
      lg()->error("control channel stopped: {}", e.what());
    }
  });
  lg()->info("control channel listening on {}", path.string());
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
    boost::system::error_code ignored;
    impl->acceptor.close(ignored);
    auto sessions = impl->sessions;
    for (const auto& s : sessions) s->close();
  });
  if (impl_->thread.joinable()) impl_->thread.join();
  impl_->sessions.clear();
  std::error_code rm;
  std::filesystem::remove(impl_->path, rm);
}

}  // namespace tunedock::control
