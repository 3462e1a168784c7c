/*
 * Loads lib<name>.so from the running program's own folder, found via /proc/self/exe. It returns
 * the address of one symbol, or text naming the step that failed.
 */
#include "velmora/module.hpp"

#include <dlfcn.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace velmora {

Expected<void*> module_function(std::string_view name, std::string_view symbol) {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return Error{"cannot find the program's own folder: " + ec.message()};
  const auto path = exe.parent_path() / ("lib" + std::string(name) + ".so");
  // Never unloaded: code and data of the module stay in use until the end.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    return Error{"cannot load " + path.string() + ": " + (why ? why : "unknown error")};
  }
  void* fn = dlsym(handle, std::string(symbol).c_str());
  if (!fn) return Error{path.string() + " has no " + std::string(symbol)};
  return fn;
}

}  // namespace velmora
