#pragma once
// The tab link server's settings. The defaults are the program's; tests shrink the time
// limits and may ask for an ephemeral port.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "velmora/expected.hpp"
#include "velmora/tcp_table.hpp"

namespace tunedock::browser_tabs {

inline constexpr std::uint16_t kTabsPort = 17348;

struct TabsServerOptions {
  std::uint16_t port = kTabsPort;  // 0: any free port, reported once listening
  std::chrono::milliseconds bind_retry{5000};
  // A client that has not finished its opening handshake by then is dropped, so silent
  // or endless clients cannot hold a thread.
  std::chrono::milliseconds handshake_timeout{10000};
  std::size_t max_header_bytes = 16 * 1024;
  // At most this many connections live at once; the bridge opens one per browser.
  std::size_t max_connections = 16;
  // The bridge relays every message as one frame, so the frame limit is the message limit.
  std::size_t max_message_bytes = 16 * 1024 * 1024;
  std::size_t write_buffer_bytes = 128 * 1024;
  // A closing handshake, begun by either side, that the peer has not finished by then
  // ends the connection all the same: a peer that keeps its end open cannot keep a
  // connection (and its tabs) alive after a Close or a protocol error.
  std::chrono::milliseconds closing_timeout{2000};
  // A connection that has sent neither a presence nor a tab report by then is closed, so
  // idle connections cannot fill the connection cap; the bridge announces itself at once.
  std::chrono::milliseconds announce_timeout{25000};
  // How often a connection looks at the two limits above.
  std::chrono::milliseconds watch_interval{250};
  // Whether the program at the other end runs as this program's user (an error text when
  // that cannot be told); empty: the platform's answer.
  std::function<velmora::Expected<bool>(velmora::Ipv4End ours, velmora::Ipv4End theirs)> peer_check;
};

// The port given by a test override (TUNEDOCK_TABS_PORT's value), else the program's;
// nullopt for a value that is not a port number.
std::optional<std::uint16_t> tabs_port_from(std::optional<std::string_view> override_value);

}  // namespace tunedock::browser_tabs
