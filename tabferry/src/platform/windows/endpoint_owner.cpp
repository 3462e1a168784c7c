// The TCP tables of Windows with their owning processes; a process is ours when its token's
// user is the user of our own token.
#include "platform/endpoint_owner.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>
// After the socket headers, which these need.
#include <iphlpapi.h>
#include <windows.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "velmora/windows/handle.hpp"
#include "velmora/windows/security.hpp"

namespace tabferry {

namespace {

// The owner ids put in the rows: 0 for our user, else the owning process's id (never 0 for
// a socket's owner: process 0 is the idle process).
constexpr std::uint32_t kOurs = 0;

// The user of a process, as bytes of its SID; empty when it cannot be read.
std::string process_user(DWORD pid) {
  const velmora::win::UniqueHandle process(
      OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) return {};
  return velmora::win::token_user_sid(process.get()).value_or(std::string());
}

class Owners {
 public:
  Owners() : ours_(velmora::win::token_user_sid(GetCurrentProcess()).value_or(std::string())) {}
  std::uint32_t of(DWORD pid) {
    auto it = known_.find(pid);
    if (it == known_.end()) {
      std::string sid = process_user(pid);
      it = known_.emplace(pid, !ours_.empty() && sid == ours_ ? kOurs : pid).first;
    }
    return it->second;
  }

 private:
  std::string ours_;
  std::map<DWORD, std::uint32_t> known_;
};

// The table as one buffer, grown until it fits; empty when it cannot be read.
std::unique_ptr<unsigned char[]> read_table(ULONG family) {
  DWORD size = 0;
  for (int attempt = 0; attempt < 4; ++attempt) {
    auto buffer = std::make_unique<unsigned char[]>(size ? size : 1);
    DWORD result =
        GetExtendedTcpTable(buffer.get(), &size, FALSE, family, TCP_TABLE_OWNER_PID_ALL, 0);
    if (result == NO_ERROR) return buffer;
    if (result != ERROR_INSUFFICIENT_BUFFER) return nullptr;
  }
  return nullptr;
}

TcpEnd ipv4_end(DWORD address, DWORD port) {
  TcpEnd end;
  end.address[10] = 0xff;
  end.address[11] = 0xff;
  std::memcpy(&end.address[12], &address, 4);  // already in network order
  end.port = ntohs(static_cast<u_short>(port));
  return end;
}

TcpEnd ipv6_end(const UCHAR (&address)[16], DWORD port) {
  TcpEnd end;
  std::memcpy(end.address.data(), address, 16);
  end.port = ntohs(static_cast<u_short>(port));
  return end;
}

}  // namespace

EndpointOwnerCheck loopback_endpoint_owner(const TcpEnd& local, const TcpEnd& remote) {
  if (!is_loopback(remote)) return {};
  Owners owners;
  std::vector<TcpRow> rows;
  if (auto buffer = read_table(AF_INET)) {
    const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buffer.get());
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
      const auto& r = table->table[i];
      rows.push_back({ipv4_end(r.dwLocalAddr, r.dwLocalPort),
                      ipv4_end(r.dwRemoteAddr, r.dwRemotePort), r.dwState == MIB_TCP_STATE_LISTEN,
                      owners.of(r.dwOwningPid)});
    }
  }
  if (auto buffer = read_table(AF_INET6)) {
    const auto* table = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(buffer.get());
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
      const auto& r = table->table[i];
      rows.push_back({ipv6_end(r.ucLocalAddr, r.dwLocalPort),
                      ipv6_end(r.ucRemoteAddr, r.dwRemotePort), r.dwState == MIB_TCP_STATE_LISTEN,
                      owners.of(r.dwOwningPid)});
    }
  }
  EndpointOwnerCheck check = owner_in_table(rows, local, remote, kOurs);
  // The rows carry process ids, not user ids: say it in words.
  if (check.owner == EndpointOwner::AnotherUser)
    check.detail = "the endpoint's process runs as another user";
  return check;
}

}  // namespace tabferry
