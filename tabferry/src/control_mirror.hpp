#pragma once
// The control frames a WebSocket peer sends (an endpoint, a debug client), shown to the
// debug clients as the bridge's own debug texts.

#include <boost/beast/core/string.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include "debug_clients.hpp"

namespace tabferry {

// Mirrors one control frame read from a peer whose closing reason (once it sent a close
// frame) is `reason`. True for a close frame: the peer is done, and waiting for it to
// also end the TCP connection would hold our end for good when it never does.
bool mirror_control_frame(DebugClients& debug, boost::beast::websocket::frame_type kind,
                          boost::beast::string_view payload,
                          const boost::beast::websocket::close_reason& reason);

}  // namespace tabferry
