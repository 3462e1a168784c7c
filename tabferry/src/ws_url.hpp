#pragma once
// A "ws://host[:port][/path][?query]" URL split for the client handshake.

#include <string>
#include <string_view>

#include "velmora/expected.hpp"

namespace tabferry {

struct WsUrl {
  std::string host;    // without brackets for an IPv6 literal
  std::string port;    // "80" when the URL names none
  std::string target;  // path and query, "/" at least
  std::string host_header;
};

velmora::Expected<WsUrl> parse_ws_url(std::string_view url);

}  // namespace tabferry
