#pragma once
// Who owns the listening end of a loopback connection: another local user could take an
// endpoint's port first and so receive the link's traffic, the user's tabs among it.

#include <cstdint>
#include <string>
#include <vector>

#include "velmora/tcp_table.hpp"

namespace tabferry {

// One end of a TCP connection (IPv4 kept as IPv4-mapped IPv6), and one row of the
// system's TCP table: common's, whose Linux side also reads the kernel's table text.
using TcpEnd = velmora::TcpEnd;
using TcpRow = velmora::TcpRow;

enum class EndpointOwner { Us, AnotherUser, Unknown };

struct EndpointOwnerCheck {
  EndpointOwner owner = EndpointOwner::Unknown;
  std::string detail;  // for a log line when the owner is another user
};

// The owner of the socket that accepted our connection from `local` to `remote`; the
// listening socket at `remote` when the accepted one is not listed yet. Unknown when the
// table does not show it. Only loopback connections are looked up.
EndpointOwnerCheck loopback_endpoint_owner(const TcpEnd& local, const TcpEnd& remote);

// The owner of the row that answers a connection from `local` to `remote` in `rows`, and
// whether that owner is `self`: the accepted end when listed, else a listener on
// `remote`'s port whose address is `remote`'s or the wildcard.
EndpointOwnerCheck owner_in_table(const std::vector<TcpRow>& rows, const TcpEnd& local,
                                  const TcpEnd& remote, std::uint32_t self);

bool is_loopback(const TcpEnd& end);

}  // namespace tabferry
