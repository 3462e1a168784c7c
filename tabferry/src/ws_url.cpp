#include "ws_url.hpp"

#include <cctype>

namespace tabferry {

velmora::Expected<WsUrl> parse_ws_url(std::string_view url) {
  constexpr std::string_view scheme = "ws://";
  if (url.size() < scheme.size()) return velmora::Error{"invalid URL: no ws:// scheme"};
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) {
      if (url.substr(0, 6) == "wss://") return velmora::Error{"unsupported URL scheme: wss"};
      return velmora::Error{"invalid URL: no ws:// scheme"};
    }
  }
  // The parts are written into the request line and the Host header as they are: a blank
  // or a control character would break the request or smuggle headers into it.
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7F) return velmora::Error{"invalid URL: character not allowed"};
  std::string_view rest = url.substr(scheme.size());
  if (auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  const auto path_at = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, path_at);
  std::string target = path_at == std::string_view::npos ? "/" : std::string(rest.substr(path_at));
  if (target.front() == '?') target.insert(target.begin(), '/');
  if (authority.find('@') != std::string_view::npos)
    return velmora::Error{"invalid URL: credentials are not supported"};
  WsUrl u;
  std::string_view port;
  // For a bracketed IPv6 literal the host excludes the brackets, and anything after ']' must be
  // ':' and a port.
  if (!authority.empty() && authority.front() == '[') {
    auto end = authority.find(']');
    if (end == std::string_view::npos) return velmora::Error{"invalid URL: unclosed IPv6 host"};
    u.host = std::string(authority.substr(1, end - 1));
    auto after = authority.substr(end + 1);
    if (!after.empty()) {
      if (after.front() != ':') return velmora::Error{"invalid URL: bad port"};
      port = after.substr(1);
    }
  } else {
    auto colon = authority.rfind(':');
    u.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
  }
  if (u.host.empty()) return velmora::Error{"invalid URL: empty host"};
  if (port.empty()) {
    u.port = "80";
  } else {
    // The limit is checked after each digit so the sum cannot overflow; the port text is kept as
    // written, leading zeros included.
    unsigned n = 0;
    for (char c : port) {
      if (c < '0' || c > '9') return velmora::Error{"invalid URL: bad port"};
      n = n * 10 + static_cast<unsigned>(c - '0');
      if (n > 65535) return velmora::Error{"invalid URL: bad port"};
    }
    u.port = std::string(port);
  }
  u.target = std::move(target);
  // The header carries the authority as written, brackets and port included.
  u.host_header = std::string(authority);
  return u;
}

}  // namespace tabferry
