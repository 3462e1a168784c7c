// The TCP tables of the Linux kernel: every socket with the user that owns it.
#include "platform/endpoint_owner.hpp"

#include <unistd.h>

#include <fstream>
#include <string>

namespace tabferry {

namespace {

void read_table(const char* path, std::vector<TcpRow>& rows) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line))
    if (auto r = velmora::parse_proc_net_tcp_line(line)) rows.push_back(*r);
}

}  // namespace

EndpointOwnerCheck loopback_endpoint_owner(const TcpEnd& local, const TcpEnd& remote) {
  if (!is_loopback(remote)) return {};
  std::vector<TcpRow> rows;
  read_table("/proc/net/tcp", rows);
  read_table("/proc/net/tcp6", rows);
  return owner_in_table(rows, local, remote, static_cast<std::uint32_t>(::geteuid()));
}

}  // namespace tabferry
