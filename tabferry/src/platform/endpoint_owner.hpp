#pragma once
// Who owns the listening end of a loopback connection: another local user could take an
// endpoint's port first and so receive the link's traffic, the user's tabs among it.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tabferry {

// One end of a TCP connection. IPv4 addresses are kept as IPv4-mapped IPv6 ones.
struct TcpEnd {
  std::array<std::uint8_t, 16> address{};
  std::uint16_t port = 0;
  bool operator==(const TcpEnd&) const = default;
};

// One row of the system's TCP table.
struct TcpRow {
  TcpEnd local;
  TcpEnd remote;
  bool listening = false;
  std::uint32_t owner = 0;  // the owning user's id
};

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

// One line of the Linux TCP table text (`/proc/net/tcp` or `tcp6`); nothing for the
// heading or a line that does not read.
std::optional<TcpRow> parse_proc_net_tcp_line(std::string_view line);

bool is_loopback(const TcpEnd& end);

}  // namespace tabferry
