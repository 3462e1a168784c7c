#include "browser_tabs/handshake.hpp"

#include <boost/beast/http/rfc7230.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

namespace tunedock::browser_tabs {

namespace http = boost::beast::http;

HandshakeDecision decide_handshake(const UpgradeRequest& req) {
  auto no = [](std::string why) {
    return HandshakeDecision{HandshakeVerdict::NotAnUpgrade, "not a WebSocket upgrade: " + why};
  };
  // Everything the WebSocket layer would otherwise answer with an error status of its own
  // is checked here, so that a request that is not an upgrade gets no answer at all.
  if (req.method() != http::verb::get) return no("the method is not GET");
  if (req.version() < 11) return no("the request is older than HTTP/1.1");
  // Without a Host the WebSocket layer would answer 400 itself, naming the library.
  if (req.find(http::field::host) == req.end()) return no("no Host header");
  if (!boost::beast::websocket::is_upgrade(req))
    return no("no Connection: Upgrade and Upgrade: websocket");
  auto key = req[http::field::sec_websocket_key];
  if (key.empty() || key.size() > 24) return no("missing or malformed Sec-WebSocket-Key");
  if (req[http::field::sec_websocket_version] != "13") return no("Sec-WebSocket-Version is not 13");
  // Web pages always send an Origin; the bridge program never does. Any value, even an
  // empty one, is refused.
  if (req.find(http::field::origin) != req.end()) {
    return {HandshakeVerdict::Refused,
            "answered 403 Forbidden: the request carries an Origin header"};
  }
  return {HandshakeVerdict::Accept, {}};
}

}  // namespace tunedock::browser_tabs
