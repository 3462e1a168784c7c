#include "platform/peer_user.hpp"

#include <winsock2.h>
// After the socket headers, which these need.
#include <iphlpapi.h>
#include <windows.h>

#include <memory>
#include <string>

#include "platform/windows/process_user.hpp"

namespace tunedock::platform {

namespace {

// The IPv4 table with owning processes, as one buffer grown until it fits.
std::unique_ptr<unsigned char[]> read_ipv4_table() {
  DWORD size = 0;
  for (int attempt = 0; attempt < 4; ++attempt) {
    auto buffer = std::make_unique<unsigned char[]>(size ? size : 1);
    const DWORD result =
        GetExtendedTcpTable(buffer.get(), &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_ALL, 0);
    if (result == NO_ERROR) return buffer;
    if (result != ERROR_INSUFFICIENT_BUFFER) return nullptr;
  }
  return nullptr;
}

bool same_end(DWORD address, DWORD port, velmora::Ipv4End end) {
  return ntohl(address) == end.address && ntohs(static_cast<u_short>(port)) == end.port;
}

}  // namespace

velmora::Expected<bool> loopback_peer_is_same_user(velmora::Ipv4End ours, velmora::Ipv4End theirs) {
  const auto buffer = read_ipv4_table();
  if (!buffer) return velmora::Error{"the system's TCP table cannot be read"};
  const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buffer.get());
  for (DWORD i = 0; i < table->dwNumEntries; ++i) {
    const auto& row = table->table[i];
    // The other end's socket: its own end is `theirs`, connected to `ours`.
    if (!same_end(row.dwLocalAddr, row.dwLocalPort, theirs) ||
        !same_end(row.dwRemoteAddr, row.dwRemotePort, ours))
      continue;
    // Process 0 is the idle process, never a socket's owner: the table does not say.
    if (row.dwOwningPid == 0) return velmora::Error{"the system's TCP table names no process"};
    return win::runs_as_us(row.dwOwningPid);
  }
  return velmora::Error{"its socket is not in the system's TCP table"};
}

}  // namespace tunedock::platform
