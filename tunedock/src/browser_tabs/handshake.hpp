#pragma once
// The decisions of the tab link's opening handshake, apart from the socket work.

#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tunedock::browser_tabs {

using UpgradeRequest = boost::beast::http::request<boost::beast::http::empty_body>;

// What the connection does with an opening request.
enum class HandshakeVerdict {
  NotAnUpgrade,  // closed without an answer
  Refused,       // carries an Origin header: a web page; answered with the refusal bytes
  Accept,        // a program such as the bridge: answered with 101
};

struct HandshakeDecision {
  HandshakeVerdict verdict;
  std::string reason;  // for the log line when not accepted
};

HandshakeDecision decide_handshake(const UpgradeRequest& req);

// The whole answer to a refused upgrade: a bare 403 status line, no header lines.
inline constexpr std::string_view kRefusalBytes =
    "HTTP/1.1 403 Forbidden\r\n\r\nbrowser pages may not connect";

}  // namespace tunedock::browser_tabs
