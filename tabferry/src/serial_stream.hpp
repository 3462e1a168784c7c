#pragma once
// The layer under a link's WebSocket stream. Every write asked of it leaves whole and in
// the order asked, one after the other, so the link can put frames it composed itself
// (several messages in one write) on the socket while the WebSocket stream still answers
// pings and closes on its own: neither can cut into the other's frame.
//
// It also tells the link when a closing handshake begins (a write while the stream is
// no longer open, or the teardown), so the link bounds that handshake with a timer
// armed only then.

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/teardown.hpp>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace tabferry {

class SerialStream {
 public:
  using next_layer_type = boost::beast::tcp_stream;
  using executor_type = next_layer_type::executor_type;
  using Handler = boost::asio::any_completion_handler<void(boost::system::error_code, std::size_t)>;

  template <class Executor>
  explicit SerialStream(Executor&& ex) : next_(std::forward<Executor>(ex)) {
    state_->next = &next_;
  }
  ~SerialStream() { state_->next = nullptr; }
  SerialStream(const SerialStream&) = delete;
  SerialStream& operator=(const SerialStream&) = delete;

  executor_type get_executor() noexcept { return next_.get_executor(); }
  next_layer_type& next_layer() noexcept { return next_; }

  // Called on the stream's executor before each write is queued, and at the teardown.
  void on_write(std::function<void()> hook) { state_->on_write = std::move(hook); }
  void on_teardown(std::function<void()> hook) { state_->on_teardown = std::move(hook); }
  void notify_teardown() {
    if (state_->on_teardown) state_->on_teardown();
  }

  template <class MutableBuffers, class Token>
  auto async_read_some(const MutableBuffers& buffers, Token&& token) {
    return next_.async_read_some(buffers, std::forward<Token>(token));
  }

  // Writes all of `buffers` once the writes asked before have left; completes with the
  // whole size. The memory behind `buffers` must stay until then.
  template <class ConstBuffers, class Token>
  auto async_write_some(const ConstBuffers& buffers, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
        [state = state_](auto handler, const ConstBuffers& b) {
          std::vector<boost::asio::const_buffer> copy;
          for (auto it = boost::asio::buffer_sequence_begin(b);
               it != boost::asio::buffer_sequence_end(b); ++it)
            copy.emplace_back(*it);
          enqueue(state, std::move(copy), Handler(std::move(handler)));
        },
        token, buffers);
  }

 private:
  struct Pending {
    std::vector<boost::asio::const_buffer> buffers;
    Handler handler;
  };
  struct State {
    next_layer_type* next = nullptr;
    std::deque<Pending> queue;
    bool busy = false;
    std::function<void()> on_write;
    std::function<void()> on_teardown;
  };

  static void enqueue(const std::shared_ptr<State>& st,
                      std::vector<boost::asio::const_buffer> buffers, Handler h) {
    if (st->on_write) st->on_write();
    st->queue.push_back({std::move(buffers), std::move(h)});
    if (!st->busy) start(st);
  }

  // The queued handlers commonly hold the object that owns this stream, so the queue and
  // its owner keep each other alive until the write on the way completes. When the
  // runtime is destroyed first, it destroys that write's handler without running it: the
  // queue goes with it, or the cycle would outlive the runtime.
  class Drain {
   public:
    explicit Drain(std::shared_ptr<State> st) : st_(std::move(st)) {}
    Drain(Drain&& o) noexcept : st_(std::move(o.st_)) {}
    Drain(const Drain&) = delete;
    Drain& operator=(const Drain&) = delete;
    Drain& operator=(Drain&&) = delete;
    ~Drain() {
      if (!st_) return;
      // Taken out first: destroying a handler may destroy the stream.
      auto abandoned = std::move(st_->queue);
      st_->queue.clear();
      st_->busy = false;
    }
    // The write completed: the queue goes on.
    std::shared_ptr<State> release() { return std::move(st_); }

   private:
    std::shared_ptr<State> st_;
  };

  static void start(const std::shared_ptr<State>& st) {
    if (st->queue.empty() || !st->next) return;
    st->busy = true;
    boost::asio::async_write(
        *st->next, st->queue.front().buffers,
        [drain = Drain(st)](boost::system::error_code ec, std::size_t n) mutable {
          const auto st = drain.release();
          auto h = std::move(st->queue.front().handler);
          st->queue.pop_front();
          st->busy = false;
          start(st);
          std::move(h)(ec, n);
        });
  }

  next_layer_type next_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The closing handshake's last step, found by the WebSocket stream through its layer.
template <class TeardownHandler>
void async_teardown(boost::beast::role_type role, SerialStream& stream, TeardownHandler&& handler) {
  stream.notify_teardown();
  using boost::beast::websocket::async_teardown;
  async_teardown(role, stream.next_layer(), std::forward<TeardownHandler>(handler));
}

inline void teardown(boost::beast::role_type role, SerialStream& stream,
                     boost::system::error_code& ec) {
  stream.notify_teardown();
  using boost::beast::websocket::teardown;
  teardown(role, stream.next_layer().socket(), ec);
}

}  // namespace tabferry
