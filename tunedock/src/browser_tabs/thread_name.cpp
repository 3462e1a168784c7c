#include "browser_tabs/thread_name.hpp"

#include <pthread.h>

namespace tunedock::browser_tabs {

void name_this_thread(const std::string& name) {
  // Linux refuses names longer than 15 bytes outright, so they are cut first.
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

}  // namespace tunedock::browser_tabs
