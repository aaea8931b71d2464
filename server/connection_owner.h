// Who opened a loopback TCP connection: the user of the connecting socket, from the
// kernel's socket diagnostics or, where those cannot be used, from the owner column of
// /proc/net/tcp and /proc/net/tcp6. The server probes once at its start which of the two
// works here, and serves only connections whose owner it finds to be its own user.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace zav {

// One end of a TCP connection, IPv4 in the IPv6 form (::ffff:a.b.c.d), so that an IPv4
// socket and an IPv6 socket connected to an IPv4 address compare alike.
struct TcpEndpoint {
    std::array<std::uint8_t, 16> address{};  // network order
    std::uint16_t port = 0;                  // host order
    bool operator==(const TcpEndpoint&) const = default;
};

// The endpoint of an AF_INET or AF_INET6 socket address; nothing for any other family.
std::optional<TcpEndpoint> tcp_endpoint(const sockaddr_storage& address);

// Where the owner of a connection can be looked up. Tests switch sources off to see the
// probe choose the other one, or refuse.
struct ConnectionOwnerSources {
    bool socket_diagnostics = true;
    // The directory that holds tcp and tcp6; empty: that source is off.
    std::string proc_net = "/proc/net";
};

// How the server looks owners up, chosen by the probe.
struct SocketDiagnostics {
    // The loopback interface's index. The kernel matches a lookup's interface against the
    // interface that a socket is bound to (SO_BINDTODEVICE), and a socket that is bound to
    // none against any: with the loopback interface's index, where every connection to a
    // loopback address arrives, both are found; with 0, only unbound ones.
    unsigned interface_index = 0;
};
struct ProcNetTcp {
    std::string directory;
};
using ConnectionOwnerLookup = std::variant<SocketDiagnostics, ProcNetTcp>;

// The user id owning the TCP socket whose own address is `client` and whose peer is
// `server` (as the accepted socket sees them the other way round: its peer, its own
// address). Nothing when the lookup fails, or finds no such socket, or finds one that no
// process holds any more (closed or orphaned: its owner is not known).
std::optional<uid_t> owner_by_socket_diagnostics(const TcpEndpoint& client, const TcpEndpoint& server,
                                                 unsigned interface_index);
std::optional<uid_t> owner_in_proc_net_tcp(const TcpEndpoint& client, const TcpEndpoint& server,
                                           const std::string& directory);
std::optional<uid_t> connection_owner(const TcpEndpoint& client, const TcpEndpoint& server,
                                      const ConnectionOwnerLookup& lookup);

// The owner of the socket at the other end of the accepted connection `accepted`.
std::optional<uid_t> peer_owner(int accepted, const ConnectionOwnerLookup& lookup);

// The index of the loopback interface (the interface flagged IFF_LOOPBACK; Linux gives it
// index 1 in every network namespace, the answer when no interface can be listed).
unsigned loopback_interface_index();

// Which source finds the owner of connections that this process makes to `host`'s
// loopback address (the server's own address, port 0): one from an unbound socket and,
// where the kernel lets this process bind a socket to the loopback interface, one from a
// bound socket; each must be found as this process's effective user. The socket
// diagnostics first, then /proc/net/tcp. Where neither finds them, why, in one line.
std::variant<ConnectionOwnerLookup, std::string> probe_connection_owner_lookup(
    const ConnectionOwnerSources& sources, const TcpEndpoint& host);

// The probe's choice; a fatal error where no source finds the owners.
ConnectionOwnerLookup require_connection_owner_lookup(const ConnectionOwnerSources& sources,
                                                      const TcpEndpoint& host);

}  // namespace zav
