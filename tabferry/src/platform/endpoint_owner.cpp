// The portable half of the endpoint-owner check: choosing the row.
#include "platform/endpoint_owner.hpp"

#include <array>

namespace tabferry {

namespace {

// The first 12 bytes of an IPv4 address mapped into IPv6 (::ffff:a.b.c.d).
constexpr std::array<std::uint8_t, 12> kMappedPrefix = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

// Wildcard means all-zero (::) or the mapped 0.0.0.0.
bool is_wildcard(const TcpEnd& e) {
  bool zero = true;
  for (auto b : e.address) zero = zero && b == 0;
  if (zero) return true;
  for (std::size_t i = 0; i < kMappedPrefix.size(); ++i)
    if (e.address[i] != kMappedPrefix[i]) return false;
  return e.address[12] == 0 && e.address[13] == 0 && e.address[14] == 0 && e.address[15] == 0;
}

}  // namespace

bool is_loopback(const TcpEnd& e) {
  bool mapped = true;
  for (std::size_t i = 0; i < kMappedPrefix.size(); ++i)
    mapped = mapped && e.address[i] == kMappedPrefix[i];
  if (mapped) return e.address[12] == 127;
  for (int i = 0; i < 15; ++i)
    if (e.address[i] != 0) return false;
  return e.address[15] == 1;
}

EndpointOwnerCheck owner_in_table(const std::vector<TcpRow>& rows, const TcpEnd& local,
                                  const TcpEnd& remote, std::uint32_t self) {
  const TcpRow* found = nullptr;
  for (const auto& r : rows) {
    // The accepted socket sees the same connection with its ends swapped: its local is our remote.
    if (!r.listening && r.local == remote && r.remote == local) {
      found = &r;
      break;
    }
  }
  if (!found) {
    for (const auto& r : rows) {
      // Failing that, the first listener on the port, at exactly that address or at the wildcard.
      if (r.listening && r.local.port == remote.port &&
          (r.local.address == remote.address || is_wildcard(r.local))) {
        found = &r;
        break;
      }
    }
  }
  // No matching row leaves the owner Unknown with no detail.
  if (!found) return {};
  if (found->owner == self) return {EndpointOwner::Us, {}};
  return {EndpointOwner::AnotherUser, "the endpoint belongs to user " +
                                          std::to_string(found->owner) + ", not to us (user " +
                                          std::to_string(self) + ")"};
}

}  // namespace tabferry
