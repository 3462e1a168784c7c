#pragma once
// How a listening socket claims its port, which differs between the systems.

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

namespace tabferry {

// Sets the options an opened, not yet bound acceptor needs so that its bind fails while
// another socket listens on the port, yet succeeds over the port's lingering connections.
void set_listen_options(boost::asio::ip::tcp::acceptor& acceptor, boost::system::error_code& ec);

}  // namespace tabferry
