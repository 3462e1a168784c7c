#pragma once
// Who is at the other end of a loopback TCP connection: the tab link takes connections
// only from programs of the user it runs for. Linux reads the owners from /proc/net/tcp
// and /proc/net/tcp6; Windows would take the owning process from the TCP table and
// compare its user with this process's.

#include "velmora/expected.hpp"
#include "velmora/tcp_table.hpp"

namespace tunedock::platform {

// Whether the socket at `theirs`, connected to this process's `ours`, belongs to a
// process of this process's user; an error text when that cannot be told (the other end
// has gone, the system's table cannot be read).
velmora::Expected<bool> loopback_peer_is_same_user(velmora::Ipv4End ours, velmora::Ipv4End theirs);

}  // namespace tunedock::platform
