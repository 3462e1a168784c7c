#pragma once
// One running instance per user: the first start becomes the running instance, a later
// start hands over to it (the running one hears of it) and ends. Each side makes sure
// the other runs as the same user.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "velmora/expected.hpp"

namespace tunedock::platform {

class SingleInstance {
 public:
  struct HandedOver {};

  // Becomes the running instance, or hands over to the one already running. On the
  // running instance `on_second` runs on the guard's own thread for each later start;
  // the caller posts it on to its main thread. Held until destroyed.
  using Acquired = std::variant<std::unique_ptr<SingleInstance>, HandedOver>;
  static velmora::Expected<Acquired> acquire(const std::string& identifier,
                                             std::function<void()> on_second);

  virtual ~SingleInstance() = default;
  // Where later starts reach this one.
  virtual const std::filesystem::path& address() const = 0;
};

}  // namespace tunedock::platform
