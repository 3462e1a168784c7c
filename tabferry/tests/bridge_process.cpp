/*
 * Runs a program as a child process with pipes, in a fresh temporary working directory, and talks
 * to it in length-prefixed frames. The constructor writes the given files into that directory,
 * completes the environment and only then starts the child. `send` frames a body before writing it
 * to standard input, while `send_raw` writes bytes unchanged. `frames` and `wait_frames` decode
 * the child's whole captured standard output again on each call, so a trailing incomplete frame is
 * left out until it is complete. `log` reads the first file in the working directory whose name
 * starts with "log" and ends with ".txt".
 */
#include "bridge_process.hpp"

#include <algorithm>

#include "framing.hpp"

namespace tabferry::testing {

BridgeProcess::BridgeProcess(std::map<std::string, std::string> env, const std::string& program,
                             const std::vector<std::string>& args,
                             const std::map<std::string, std::string>& files,
                             const std::vector<std::string>& unset) {
  // `dir_` is declared before `child_`, so the directory already exists here and the files are in
  // place before the child is launched.
  for (const auto& [name, text] : files) velmora::testing::write_text(dir_ / name, text);
  // `try_emplace` keeps a BRIDGE_BROWSER value the caller gave. "Chrome" is added only when the
  // variable is absent and `unset` does not name it.
  if (std::find(unset.begin(), unset.end(), "BRIDGE_BROWSER") == unset.end())
    env.try_emplace("BRIDGE_BROWSER", "Chrome");
  std::vector<std::string> drop = unset;
  // SIDE_CAR_DEBUG_WS is always added to the names handed to Child, alongside whatever the caller
  // listed in `unset`.
  drop.push_back("SIDE_CAR_DEBUG_WS");
  child_ = std::make_unique<velmora::testing::Child>(program, args, env, drop, dir_.path());
}

void BridgeProcess::send(const std::string& body) {
  child_->write_stdin(encode_frame(body));
}
void BridgeProcess::send_raw(const std::string& bytes) {
  child_->write_stdin(bytes);
}
void BridgeProcess::close_input() {
  child_->close_stdin();
}
std::optional<int> BridgeProcess::wait_exit(std::chrono::milliseconds t) {
  return child_->wait(t);
}

std::vector<std::string> decode_frames(const std::string& bytes) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  // Each frame is a 4-byte length followed by that many body bytes. For example, 10 bytes whose
  // length field reads 3 yield the body at offsets 4–6 and move `pos` to 7. With only 3 bytes
  // left, the loop stops.
  while (bytes.size() - pos >= 4) {
    auto len = decode_length(reinterpret_cast<const unsigned char*>(bytes.data() + pos));
    // The subtraction cannot wrap, because at least 4 bytes remain. A length larger than what is
    // left marks a frame still being written, so it and everything after it are dropped.
    if (bytes.size() - pos - 4 < len) break;
    out.push_back(bytes.substr(pos + 4, len));
    pos += 4 + len;
  }
  return out;
}

std::size_t count_type(const std::vector<std::string>& frames, const std::string& type) {
  std::size_t n = 0;
  for (const auto& f : frames)
    if (f.find("\"type\":\"" + type + "\"") != std::string::npos) ++n;
  return n;
}

std::vector<std::string> BridgeProcess::frames() {
  return decode_frames(child_->out());
}

bool BridgeProcess::wait_frames(const std::function<bool(const std::vector<std::string>&)>& pred,
                                std::chrono::milliseconds t) {
  // The caller's predicate sees a full decode of all output so far, each time Child checks its
  // condition.
  return child_->wait_out([&](const std::string& o) { return pred(decode_frames(o)); }, t);
}

std::string BridgeProcess::err() {
  return child_->err();
}

std::string BridgeProcess::log() {
  for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
    auto n = e.path().filename().string();
    // If several files match, the first in directory iteration order is taken. That order is
    // unspecified. An empty string comes back when no log file exists yet.
    if (n.starts_with("log") && n.ends_with(".txt")) return velmora::testing::read_text(e.path());
  }
  return {};
}

bool BridgeProcess::wait_log(const std::string& needle, std::chrono::milliseconds t) {
  // The log file is located and read again on every poll, so a log created after the start is
  // still found.
  return velmora::testing::wait_until([&] { return log().find(needle) != std::string::npos; }, t);
}

}  // namespace tabferry::testing
