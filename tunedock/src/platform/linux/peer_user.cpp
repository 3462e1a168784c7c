/*
 * Decides whether the far end of a loopback TCP connection belongs to this process's effective
 * user. It finds the connection in the kernel's TCP tables under /proc/net and compares the
 * owner's uid with geteuid().
 */
#include "platform/peer_user.hpp"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace tunedock::platform {

namespace {

std::optional<std::string> read_table(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return std::move(text).str();
}

}  // namespace

velmora::Expected<bool> loopback_peer_is_same_user(velmora::Ipv4End ours, velmora::Ipv4End theirs) {
  bool read_any = false;
  // A client's socket of the IPv6 family shows in tcp6 under its IPv4-mapped address.
  for (const char* path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    const auto table = read_table(path);
    if (!table) continue;
    read_any = true;
    // The first table that holds the connection decides the answer; tcp6 is read only when tcp
    // cannot be opened or does not hold it.
    if (auto uid = velmora::tcp_socket_owner(*table, theirs, ours))
      return *uid == static_cast<std::uint32_t>(geteuid());
  }
  // The result is an error rather than false when the owner is unknown: either both tables are
  // unreadable or the socket is in neither.
  if (!read_any) return velmora::Error{"the system's TCP table cannot be read"};
  return velmora::Error{"its socket is not in the system's TCP table"};
}

}  // namespace tunedock::platform
