#pragma once

// Who runs the server at the far end of a TCP connection on this machine.
//
// A port on the loopback address is anyone's to take: another user's program
// can listen on it before the server the user meant starts. The kernel's own
// table of this network namespace's TCP sockets names the user behind the
// server's end of the very connection that was made. Until a process accepts
// the connection, that is the user whose process made the listening socket;
// from then on, the user whose process accepted it, which no later hand-over
// of the socket changes. A listening socket that root made and handed to a
// service account (as socket activation does) shows root until the service
// accepts.

#include <netinet/in.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "vantrel/core/result.hpp"

namespace vantrel::http::detail {

// One end of a TCP connection; an IPv4 address in its IPv4-mapped IPv6 form.
struct socket_end {
  in6_addr address{};
  std::uint16_t port = 0;

  // From a numeric address text, as libcurl reports the ends it connected.
  static result<socket_end> parse(std::string_view numeric_address, int port);
  bool is_loopback() const;
  // "127.0.0.1:8080" or "[::1]:8080".
  std::string text() const;
};

// The user of the socket that is `server`'s end of the connection from
// `client`, as this thread's network namespace tells it.
struct server_end_owner {
  uid_t user = 0;
  // Whether a process has accepted the connection: before, `user` is the one
  // whose process made the listening socket.
  bool accepted = false;
};

// Fails where the table cannot be read or holds no such socket.
result<server_end_owner> server_owner(const socket_end& server, const socket_end& client);

}  // namespace vantrel::http::detail
