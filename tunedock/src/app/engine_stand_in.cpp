/*
 * Drains the engine channel on a thread named "media-engine", logging each message's variant
 * index, until recv yields nothing; the destructor waits for that.
 */
#include "app/engine_stand_in.hpp"

#include <pthread.h>

#include "velmora/log.hpp"

namespace tunedock {

EngineStandIn::EngineStandIn(EngineReceiver rx)
    : thread_([rx = std::move(rx)]() mutable {
        pthread_setname_np(pthread_self(), "media-engine");
        auto lg = velmora::log::target("tunedock_lib::engine");
        while (auto m = rx.recv()) lg->debug("engine message {} (no engine yet)", m->index());
      }) {}

EngineStandIn::~EngineStandIn() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace tunedock
