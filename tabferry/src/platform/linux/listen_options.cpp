#include "platform/listen_options.hpp"

namespace tabferry {

// SO_REUSEADDR here only allows rebinding over connections in TIME_WAIT; a port another
// socket listens on stays refused.
void set_listen_options(boost::asio::ip::tcp::acceptor& acceptor, boost::system::error_code& ec) {
  acceptor.set_option(boost::asio::socket_base::reuse_address(true), ec);
}

}  // namespace tabferry
