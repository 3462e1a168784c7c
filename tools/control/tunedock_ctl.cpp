// tunedock-ctl: talk to a running tunedock's control channel from a shell.
//
//   tunedock-ctl [SOCKET] REQUEST...   sends each request and prints every line received
//                                      until the last request is answered
//   tunedock-ctl [SOCKET]              sends the lines of standard input and prints every
//                                      line received, until both sides end
// SOCKET defaults to $TUNEDOCK_CONTROL.

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "control_client.hpp"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: tunedock-ctl [SOCKET] [REQUEST...]\n"
               "  SOCKET defaults to $TUNEDOCK_CONTROL; without REQUESTs, lines are read "
               "from standard input\n");
  return 2;
}

// The id of a request line, to know when its answer came; null when it has none.
nlohmann::json id_of(const std::string& line) {
  auto j = nlohmann::json::parse(line, nullptr, false);
  if (j.is_object() && j.contains("id")) return j["id"];
  return nullptr;
}

// Sends the lines of standard input as they come and prints every line received; ends
// once standard input has ended and every request sent has been answered, or when the
// program closes the connection.
int interactive(tunedock::ctl::ControlClient& c) {
  bool input_open = true;
  std::string pending;
  std::vector<nlohmann::json> waiting;
  auto send = [&](const std::string& line) {
    if (auto st = c.send_line(line); !st) {
      std::fprintf(stderr, "tunedock-ctl: %s\n", st.error().c_str());
      return false;
    }
    if (auto id = id_of(line); !id.is_null()) waiting.push_back(id);
    return true;
  };
  for (;;) {
    if (!input_open && waiting.empty()) return 0;
    pollfd fds[2] = {{c.fd(), POLLIN, 0},
                     {STDIN_FILENO, static_cast<short>(input_open ? POLLIN : 0), 0}};
    if (::poll(fds, input_open ? 2 : 1, -1) < 0) continue;
    if (fds[0].revents) {
      while (auto line = c.read_line(std::chrono::milliseconds(0))) {
        std::cout << *line << std::endl;
        auto j = nlohmann::json::parse(*line, nullptr, false);
        if (j.is_object() && j.contains("id")) std::erase(waiting, j["id"]);
      }
      if (c.at_end()) return 0;
    }
    if (input_open && fds[1].revents) {
      char buf[4096];
      ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
      if (n <= 0) {
        input_open = false;
        if (!pending.empty() && !send(pending)) return 1;
        continue;
      }
      pending.append(buf, static_cast<std::size_t>(n));
      for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
        if (!send(pending.substr(0, nl))) return 1;
        pending.erase(0, nl + 1);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && (args[0] == "-h" || args[0] == "--help")) return usage();
  std::string socket;
  if (!args.empty() && !args[0].empty() && args[0][0] != '{') {
    socket = args[0];
    args.erase(args.begin());
  } else if (const char* env = std::getenv("TUNEDOCK_CONTROL")) {
    socket = env;
  }
  if (socket.empty()) return usage();

  tunedock::ctl::ControlClient c;
  if (auto st = c.connect(socket); !st) {
    std::fprintf(stderr, "tunedock-ctl: %s\n", st.error().c_str());
    return 1;
  }
  if (args.empty()) return interactive(c);

  nlohmann::json last_id;
  for (const auto& req : args) {
    last_id = id_of(req);
    if (auto st = c.send_line(req); !st) {
      std::fprintf(stderr, "tunedock-ctl: %s\n", st.error().c_str());
      return 1;
    }
  }
  for (;;) {
    auto line = c.read_line(std::chrono::seconds(30));
    if (!line) {
      std::fprintf(stderr, "tunedock-ctl: no answer\n");
      return 1;
    }
    std::cout << *line << std::endl;
    auto j = nlohmann::json::parse(*line, nullptr, false);
    if (j.is_object() && j.contains("id") && j["id"] == last_id) return j.contains("err") ? 1 : 0;
  }
}
