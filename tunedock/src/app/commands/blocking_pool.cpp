#include "app/commands/blocking_pool.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include "velmora/log.hpp"

namespace tunedock::app {

struct BlockingPool::Impl {
  explicit Impl(std::size_t n) : pool(n) {}
  boost::asio::thread_pool pool;
};

BlockingPool::BlockingPool(std::size_t threads) : impl_(std::make_unique<Impl>(threads)) {}

BlockingPool::~BlockingPool() {
  impl_->pool.join();
}

void BlockingPool::post(std::function<void()> job) {
  boost::asio::post(impl_->pool, [job = std::move(job)] {
    try {
      job();
    } catch (const std::exception& e) {
      static const auto lg = velmora::log::target("tunedock_lib");
      lg->error("blocking job failed: {}", e.what());
    }
  });
}

}  // namespace tunedock::app
