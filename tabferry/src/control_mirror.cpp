/*
 * Turns a peer's control frames into debug texts broadcast to every debug client: pings and pongs
 * report only their payload size, and a close reports its code and reason.
 */
#include "control_mirror.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

#include "messages.hpp"

namespace tabferry {

namespace websocket = boost::beast::websocket;

bool mirror_control_frame(DebugClients& debug, websocket::frame_type kind,
                          boost::beast::string_view payload,
                          const websocket::close_reason& reason) {
  switch (kind) {
    case websocket::frame_type::ping:
      debug.broadcast(debug_bytes("ping", payload.size()));
      return false;
    case websocket::frame_type::pong:
      debug.broadcast(debug_bytes("pong", payload.size()));
      return false;
    case websocket::frame_type::close: {
      std::optional<std::uint16_t> code;
      // A close without a status code (close_code::none) is reported with no code rather than as a
      // number.
      if (reason.code != websocket::close_code::none)
        code = static_cast<std::uint16_t>(reason.code);
      debug.broadcast(
          debug_close(code, std::string_view(reason.reason.data(), reason.reason.size())));
      return true;
    }
  }
  return false;
}

}  // namespace tabferry
