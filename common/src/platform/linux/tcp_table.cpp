// The Linux kernel's TCP tables as text: one row a line.
#include "velmora/tcp_table.hpp"

#include <charconv>

namespace velmora {

namespace {

// An IPv4 address is kept as ::ffff:a.b.c.d, so rows from both tables compare in one 16-byte form.
constexpr std::array<std::uint8_t, 12> kMappedPrefix = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

// At most eight digits, so the value fits 32 bits. All of the text must be consumed, so "1F9G"
// fails.
bool hex_value(std::string_view s, std::uint32_t& out) {
  if (s.empty() || s.size() > 8) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out, 16);
  return ec == std::errc() && p == s.data() + s.size();
}

// "0100007F:1F90" (IPv4) or 32 hex digits then the port (IPv6). The kernel prints each
// 32-bit word of the address as the number its bytes make in memory order, so on a
// little-endian machine 127.0.0.1 reads "0100007F".
bool parse_end(std::string_view s, TcpEnd& end) {
  const auto colon = s.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view addr = s.substr(0, colon);
  std::uint32_t port = 0;
  // The port is one hex number: "1F90" is 8080.
  if (!hex_value(s.substr(colon + 1), port) || port > 0xffff) return false;
  end.port = static_cast<std::uint16_t>(port);
  if (addr.size() != 8 && addr.size() != 32) return false;
  std::array<std::uint8_t, 16> bytes{};
  const std::size_t words = addr.size() / 8;
  for (std::size_t w = 0; w < words; ++w) {
    std::uint32_t v = 0;
    if (!hex_value(addr.substr(w * 8, 8), v)) return false;
    // The low byte is unpacked first: v = 0x0100007F yields 7F 00 00 01, which is 127.0.0.1.
    for (int b = 0; b < 4; ++b) bytes[w * 4 + b] = static_cast<std::uint8_t>(v >> (8 * b));
  }
  if (words == 1) {
    end.address = {};
    for (std::size_t i = 0; i < kMappedPrefix.size(); ++i) end.address[i] = kMappedPrefix[i];
    for (int i = 0; i < 4; ++i) end.address[12 + i] = bytes[i];
  } else {
    end.address = bytes;
  }
  return true;
}

}  // namespace

// Takes the first eight fields split by spaces or tabs; a line with fewer yields nothing. The uid
// is field 7 because tx_queue:rx_queue and tr:tm->when are each one field.
std::optional<TcpRow> parse_proc_net_tcp_line(std::string_view line) {
  // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ...
  std::string_view fields[8];
  std::size_t n = 0;
  std::size_t i = 0;
  while (n < 8) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) return std::nullopt;
    std::size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\n') ++j;
    fields[n++] = line.substr(i, j - i);
    i = j;
  }
  // Data rows begin with a slot number and a colon, such as "0:", but the heading's "sl" does not.
  if (fields[0].empty() || fields[0].back() != ':') return std::nullopt;  // the heading
  TcpRow row;
  std::uint32_t state = 0;
  if (!parse_end(fields[1], row.local) || !parse_end(fields[2], row.remote) ||
      !hex_value(fields[3], state))
    return std::nullopt;
  // 0x0A is the kernel's listening state.
  row.listening = state == 0x0A;
  auto [p, ec] = std::from_chars(fields[7].data(), fields[7].data() + fields[7].size(), row.owner);
  if (ec != std::errc() || p != fields[7].data() + fields[7].size()) return std::nullopt;
  return row;
}

// Scans line by line and returns the uid of the first row whose local and remote ends both match.
// Lines that fail to parse are skipped, and no match yields nothing.
std::optional<std::uint32_t> tcp_socket_owner(std::string_view table, Ipv4End local,
                                              Ipv4End remote) {
  const auto ours = TcpEnd::from_ipv4(local);
  const auto theirs = TcpEnd::from_ipv4(remote);
  while (!table.empty()) {
    const auto nl = table.find('\n');
    const auto row = parse_proc_net_tcp_line(table.substr(0, nl));
    table.remove_prefix(nl == std::string_view::npos ? table.size() : nl + 1);
    if (row && row->local == ours && row->remote == theirs) return row->owner;
  }
  return std::nullopt;
}

}  // namespace velmora
