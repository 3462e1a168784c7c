#include "platform/listen_options.hpp"

#include <winsock2.h>

namespace tabferry {

// On Windows SO_REUSEADDR would let the bind succeed on a port another program listens
// on, the two then sharing its connections. SO_EXCLUSIVEADDRUSE refuses such a port and
// keeps others off ours; lingering connections never block a listener here anyway.
void set_listen_options(boost::asio::ip::tcp::acceptor& acceptor, boost::system::error_code& ec) {
  using exclusive_address_use =
      boost::asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>;
  acceptor.set_option(exclusive_address_use(true), ec);
}

}  // namespace tabferry
