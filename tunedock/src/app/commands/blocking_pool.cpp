/*
 * Backs BlockingPool with two asio thread pools of the requested size, one for each lane. Post
 * picks a pool by lane and wraps the job so that a thrown std::exception is logged rather than
 * leaving the pool thread. Destruction joins both pools.
 */
#include "app/commands/blocking_pool.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include "velmora/log.hpp"

namespace tunedock::app {

struct BlockingPool::Impl {
  explicit Impl(std::size_t n) : engine_waits(n), audio(n) {}
  boost::asio::thread_pool engine_waits;
  boost::asio::thread_pool audio;
};

BlockingPool::BlockingPool(std::size_t threads) : impl_(std::make_unique<Impl>(threads)) {}

BlockingPool::~BlockingPool() {
  impl_->engine_waits.join();
  impl_->audio.join();
}

void BlockingPool::post(std::function<void()> job, Lane lane) {
  auto& pool = lane == Lane::Audio ? impl_->audio : impl_->engine_waits;
  boost::asio::post(pool, [job = std::move(job)] {
    try {
      job();
    } catch (const std::exception& e) {
      // The logger is created by the first failure and shared by every later one.
      static const auto lg = velmora::log::target("tunedock_lib");
      lg->error("blocking job failed: {}", e.what());
    }
  });
}

}  // namespace tunedock::app
