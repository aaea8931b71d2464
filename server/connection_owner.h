// Who opened a loopback TCP connection: the kernel's socket diagnostics know the user of
// the connecting socket.
#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <optional>

namespace zav {

// The user id owning the IPv4 TCP socket whose own address is `client` and whose peer is
// `server` (both as the accepted socket sees them the other way round: its peer, its own
// address), looked up with NETLINK_SOCK_DIAG (inet_diag, by the four-tuple). Nothing
// when the lookup fails or finds no such socket (it has already gone).
std::optional<uid_t> tcp_connection_owner(const sockaddr_in& client, const sockaddr_in& server);

}  // namespace zav
