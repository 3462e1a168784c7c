#include "velmora/thread_name.hpp"

#include <pthread.h>

#include <string>

namespace velmora {

void set_thread_name(std::string_view name) {
  // Linux refuses names longer than 15 bytes outright, so they are cut first.
  const std::string cut(name.substr(0, 15));
  pthread_setname_np(pthread_self(), cut.c_str());
}

}  // namespace velmora
