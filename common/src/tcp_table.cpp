#include "velmora/tcp_table.hpp"

#include <array>

namespace velmora {

namespace {

std::optional<std::uint32_t> hex_value(std::string_view s) {
  if (s.empty() || s.size() > 8) return std::nullopt;
  std::uint32_t v = 0;
  for (char c : s) {
    std::uint32_t d = 0;
    if (c >= '0' && c <= '9')
      d = static_cast<std::uint32_t>(c - '0');
    else if (c >= 'A' && c <= 'F')
      d = static_cast<std::uint32_t>(c - 'A' + 10);
    else if (c >= 'a' && c <= 'f')
      d = static_cast<std::uint32_t>(c - 'a' + 10);
    else
      return std::nullopt;
    v = (v << 4) | d;
  }
  return v;
}

// The kernel prints each 32-bit word of the address as the number its bytes make in
// memory order, so on a little-endian machine 127.0.0.1 reads "0100007F".
std::uint32_t address_of_word(std::uint32_t w) {
  return ((w & 0xFFu) << 24) | ((w & 0xFF00u) << 8) | ((w >> 8) & 0xFF00u) | (w >> 24);
}

// "AAAAAAAA:PPPP" (IPv4) or 32 hex digits and a port (IPv6, only IPv4-mapped ones).
std::optional<Ipv4End> read_end(std::string_view field) {
  const auto colon = field.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto addr = field.substr(0, colon);
  const auto port = hex_value(field.substr(colon + 1));
  if (!port || *port > 0xFFFF) return std::nullopt;
  Ipv4End end;
  end.port = static_cast<std::uint16_t>(*port);
  if (addr.size() == 8) {
    const auto w = hex_value(addr);
    if (!w) return std::nullopt;
    end.address = address_of_word(*w);
    return end;
  }
  if (addr.size() != 32) return std::nullopt;
  std::array<std::uint32_t, 4> words{};
  for (std::size_t i = 0; i < 4; ++i) {
    const auto w = hex_value(addr.substr(i * 8, 8));
    if (!w) return std::nullopt;
    words[i] = address_of_word(*w);
  }
  if (words[0] != 0 || words[1] != 0 || words[2] != 0x0000FFFFu) return std::nullopt;
  end.address = words[3];
  return end;
}

// The next field separated by blanks; empty at the end of the line.
std::string_view next_field(std::string_view& line) {
  const auto start = line.find_first_not_of(' ');
  if (start == std::string_view::npos) {
    line = {};
    return {};
  }
  line.remove_prefix(start);
  const auto end = line.find(' ');
  const auto field = line.substr(0, end);
  line.remove_prefix(end == std::string_view::npos ? line.size() : end);
  return field;
}

}  // namespace

std::optional<std::uint32_t> tcp_socket_owner(std::string_view table, Ipv4End local,
                                              Ipv4End remote) {
  while (!table.empty()) {
    const auto nl = table.find('\n');
    std::string_view line = table.substr(0, nl);
    table.remove_prefix(nl == std::string_view::npos ? table.size() : nl + 1);
    // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ...
    std::string_view fields[8];
    for (auto& f : fields) f = next_field(line);
    if (fields[7].empty() || !fields[0].ends_with(':')) continue;  // the heading, or cut
    const auto l = read_end(fields[1]);
    const auto r = read_end(fields[2]);
    if (!l || !r || *l != local || *r != remote) continue;
    std::uint64_t uid = 0;
    bool digits = fields[7].size() <= 10;
    for (char c : fields[7]) {
      if (c < '0' || c > '9') digits = false;
      uid = uid * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (digits && uid <= 0xFFFFFFFFu) return static_cast<std::uint32_t>(uid);
  }
  return std::nullopt;
}

}  // namespace velmora
