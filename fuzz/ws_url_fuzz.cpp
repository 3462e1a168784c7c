// Endpoint URLs: what is accepted is safe to write into the request line and the Host
// header (no blank, control character, credentials), has a port from 0 to 65535 and a
// target that starts with "/", and the URL rebuilt from its parts reads the same.
#include <string>

#include "fuzz_support.hpp"
#include "ws_url.hpp"

using velmora::fuzz::check;

namespace {

bool printable(std::string_view s) {
  for (unsigned char c : s)
    if (c <= 0x20 || c == 0x7F) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = velmora::fuzz::text(data, size);
  const auto url = tabferry::parse_ws_url(text);
  if (!url) {
    check(!url.error().empty(), "a refusal says why");
    return 0;
  }
  check(!url->host.empty(), "a host is named");
  check(printable(url->host) && printable(url->port) && printable(url->target) &&
            printable(url->host_header),
        "no blank or control character reaches the request", std::string(text));
  check(url->host_header.find('@') == std::string::npos, "no credentials reach the request");
  check(url->host_header.find_first_of("/?#") == std::string::npos,
        "the Host header is the authority alone", url->host_header);
  check(!url->target.empty() && url->target.front() == '/', "the target starts with /");
  check(url->target.find('#') == std::string::npos, "the fragment stays with the client");
  // Leading zeros are allowed, as in any URL ("ws://host:080" is port 80).
  check(!url->port.empty() && url->port.find_first_not_of("0123456789") == std::string::npos &&
            std::stoul(url->port) <= 65535,
        "the port is a number up to 65535", url->port);

  const std::string rebuilt = "ws://" + url->host_header + url->target;
  const auto again = tabferry::parse_ws_url(rebuilt);
  check(again.ok(), "the rebuilt URL reads", rebuilt);
  check(again->host == url->host && again->port == url->port && again->target == url->target &&
            again->host_header == url->host_header,
        "the rebuilt URL reads the same", rebuilt);
  return 0;
}
