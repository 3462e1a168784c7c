#pragma once
// The built bridge, started with pipes in a temporary working directory, seen as the
// browser sees it: frames in, frames out, plus its log file.

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "velmora/testing.hpp"

namespace tabferry::testing {

class BridgeProcess {
 public:
  // `env` adds to (or replaces) the environment; BRIDGE_BROWSER defaults to "Chrome"
  // unless `unset` names it. `files` are written into the working directory before the
  // start.
  explicit BridgeProcess(std::map<std::string, std::string> env,
                         const std::string& program = TABFERRY_BIN,
                         const std::vector<std::string>& args = {},
                         const std::map<std::string, std::string>& files = {},
                         const std::vector<std::string>& unset = {});

  void send(const std::string& body);
  void send_raw(const std::string& bytes);
  void close_input();
  std::optional<int> wait_exit(std::chrono::milliseconds t = std::chrono::seconds(15));

  // Complete frames written to standard output so far.
  std::vector<std::string> frames();
  bool wait_frames(const std::function<bool(const std::vector<std::string>&)>& pred,
                   std::chrono::milliseconds t = std::chrono::seconds(10));
  std::string err();

  std::string log();
  bool wait_log(const std::string& needle, std::chrono::milliseconds t = std::chrono::seconds(10));
  const std::filesystem::path& dir() const { return dir_.path(); }
  velmora::testing::Child& child() { return *child_; }

 private:
  velmora::testing::TempDir dir_;
  std::unique_ptr<velmora::testing::Child> child_;
};

std::vector<std::string> decode_frames(const std::string& bytes);
std::size_t count_type(const std::vector<std::string>& frames, const std::string& type);

}  // namespace tabferry::testing
