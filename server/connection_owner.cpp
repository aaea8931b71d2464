#include "server/connection_owner.h"

#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error_description.h"
#include "common/fatal.h"

namespace zav {
namespace {

// The loopback interface's index in every network namespace (LOOPBACK_IFINDEX).
constexpr unsigned LINUX_LOOPBACK_INDEX = 1;

constexpr std::array<std::uint8_t, 12> V4_MAPPED_PREFIX = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

bool is_v4_mapped(const TcpEndpoint& endpoint) {
    return std::equal(V4_MAPPED_PREFIX.begin(), V4_MAPPED_PREFIX.end(), endpoint.address.begin());
}

TcpEndpoint from_v4(const void* address_bytes, std::uint16_t port) {
    TcpEndpoint endpoint;
    std::ranges::copy(V4_MAPPED_PREFIX, endpoint.address.begin());
    std::memcpy(endpoint.address.data() + V4_MAPPED_PREFIX.size(), address_bytes, 4);
    endpoint.port = port;
    return endpoint;
}

TcpEndpoint from_v6(const void* address_bytes, std::uint16_t port) {
    TcpEndpoint endpoint;
    std::memcpy(endpoint.address.data(), address_bytes, endpoint.address.size());
    endpoint.port = port;
    return endpoint;
}

// A descriptor closed when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_;
};

// An owner, or why none was found (for the probe's line).
struct Answer {
    std::optional<uid_t> owner;
    std::string failure;
};

Answer failed(std::string why) { return {.owner = std::nullopt, .failure = std::move(why)}; }
Answer owned_by(uid_t owner) { return {.owner = owner, .failure = {}}; }

struct DiagnosticRequest {
    nlmsghdr header;
    inet_diag_req_v2 request;
};

Answer ask_socket_diagnostics(const TcpEndpoint& client, const TcpEndpoint& server, unsigned interface_index) {
    const Descriptor netlink(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (!netlink.valid()) return failed("no NETLINK_SOCK_DIAG socket: " + describe_errno(errno));
    // The kernel answers every request at once; the accept thread must never hang on it.
    const timeval limit{.tv_sec = 1, .tv_usec = 0};
    ::setsockopt(netlink.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);

    // An IPv4 connection is looked up as IPv4; the kernel then finds IPv6 sockets
    // connected to IPv4 addresses too.
    const bool v4 = is_v4_mapped(client) && is_v4_mapped(server);
    DiagnosticRequest message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.request.sdiag_family = v4 ? AF_INET : AF_INET6;
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0U;  // whatever state it is in by now
    // The connecting socket's own view: its address is the source, the server's the destination.
    message.request.id.idiag_sport = htons(client.port);
    message.request.id.idiag_dport = htons(server.port);
    const std::size_t offset = v4 ? V4_MAPPED_PREFIX.size() : 0;
    const std::size_t length = v4 ? 4 : 16;
    std::memcpy(message.request.id.idiag_src, client.address.data() + offset, length);
    std::memcpy(message.request.id.idiag_dst, server.address.data() + offset, length);
    message.request.id.idiag_if = interface_index;
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(netlink.get(), &message, sizeof message, 0, reinterpret_cast<const sockaddr*>(&kernel),
                 sizeof kernel) != static_cast<ssize_t>(sizeof message)) {
        return failed("sending to NETLINK_SOCK_DIAG: " + describe_errno(errno));
    }
    alignas(nlmsghdr) std::array<char, 1024> answer{};
    ssize_t received = 0;
    do {
        received = ::recv(netlink.get(), answer.data(), answer.size(), 0);
    } while (received < 0 && errno == EINTR);
    if (received < 0) return failed("no answer from NETLINK_SOCK_DIAG: " + describe_errno(errno));

    const auto* header = reinterpret_cast<const nlmsghdr*>(answer.data());
    // NLMSG_OK, spelt out.
    if (received < static_cast<ssize_t>(sizeof(nlmsghdr)) || header->nlmsg_len < sizeof(nlmsghdr) ||
        header->nlmsg_len > static_cast<std::size_t>(received)) {
        return failed("a truncated answer from NETLINK_SOCK_DIAG");
    }
    if (header->nlmsg_type == NLMSG_ERROR && header->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr))) {
        const int error = -static_cast<const nlmsgerr*>(NLMSG_DATA(header))->error;
        return failed("NETLINK_SOCK_DIAG answered " + describe_errno(error));
    }
    if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY || header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
        return failed("an answer of another kind from NETLINK_SOCK_DIAG");
    }
    const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
    // Only the socket asked about: a lookup that misses the connection falls back to a
    // listening socket on the client's address and port.
    const auto endpoint = [family = found->idiag_family](const __be32* address, __be16 port) {
        return family == AF_INET ? from_v4(address, ntohs(port)) : from_v6(address, ntohs(port));
    };
    if ((found->idiag_family != AF_INET && found->idiag_family != AF_INET6) ||
        endpoint(found->id.idiag_src, found->id.idiag_sport) != client ||
        endpoint(found->id.idiag_dst, found->id.idiag_dport) != server) {
        return failed("NETLINK_SOCK_DIAG answered with another socket");
    }
    // No process holds it any more (a time-wait or an orphaned socket): no owner.
    if (found->idiag_inode == 0) return failed("the connecting socket has been closed");
    return owned_by(found->idiag_uid);
}

// "ADDRESS:PORT" as /proc/net/tcp (IPv4, 8 hex digits) or tcp6 (32) writes it: each
// 32-bit word of the address as the kernel holds it, in upper-case hex, then the port.
std::string proc_endpoint_text(const TcpEndpoint& endpoint, bool v4) {
    std::string text;
    for (std::size_t word = v4 ? 3 : 0; word < 4; ++word) {
        std::uint32_t value = 0;
        std::memcpy(&value, endpoint.address.data() + (word * 4), 4);
        std::array<char, 9> digits{};
        std::snprintf(digits.data(), digits.size(), "%08X", value);
        text += digits.data();
    }
    std::array<char, 6> port{};
    std::snprintf(port.data(), port.size(), "%04X", endpoint.port);
    return text + ":" + port.data();
}

// The whole of a file of /proc, which says nothing of its size beforehand.
std::optional<std::string> read_whole(const std::string& path) {
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) return std::nullopt;
    std::string content;
    std::array<char, std::size_t{64} * 1024> chunk{};
    for (;;) {
        const ssize_t count = ::read(file.get(), chunk.data(), chunk.size());
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return std::nullopt;
        if (count == 0) return content;
        content.append(chunk.data(), static_cast<std::size_t>(count));
    }
}

// The whitespace-separated fields of `text` up to the end of its line.
std::vector<std::string_view> fields_of_line(std::string_view text) {
    const std::string_view line = text.substr(0, text.find('\n'));
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    while ((at = line.find_first_not_of(' ', at)) != std::string_view::npos) {
        const std::size_t end = std::min(line.find(' ', at), line.size());
        fields.push_back(line.substr(at, end - at));
        at = end;
    }
    return fields;
}

enum class TableSearch : std::uint8_t { found, absent, unreadable };

// Looks the connecting socket up in one table of /proc/net (a line whose local address is
// the client's and whose remote address is the server's); its owner into `answer`. The
// table is searched as text: it holds a line for every TCP socket of the machine's network
// namespace, time-wait ones too, and is read anew for every connection.
TableSearch search_proc_table(const std::string& path, const TcpEndpoint& client, const TcpEndpoint& server,
                              bool v4, Answer& answer) {
    const std::optional<std::string> table = read_whole(path);
    if (!table) {
        answer = failed("cannot read " + path + ": " + describe_errno(errno));
        return TableSearch::unreadable;
    }
    // "  sl: local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode ..."
    const std::string wanted = ": " + proc_endpoint_text(client, v4) + " " + proc_endpoint_text(server, v4) + " ";
    constexpr std::size_t UID = 6;  // counted from the local address
    constexpr std::size_t INODE = 8;
    for (std::size_t at = table->find(wanted); at != std::string::npos; at = table->find(wanted, at + 1)) {
        const std::vector<std::string_view> fields = fields_of_line(std::string_view(*table).substr(at + 2));
        if (fields.size() <= INODE) continue;
        unsigned long inode = 0;
        uid_t uid = 0;
        const auto [inode_end, inode_error] =
            std::from_chars(fields[INODE].data(), fields[INODE].data() + fields[INODE].size(), inode);
        const auto [uid_end, uid_error] =
            std::from_chars(fields[UID].data(), fields[UID].data() + fields[UID].size(), uid);
        if (inode_error != std::errc() || uid_error != std::errc()) continue;
        // No process holds it any more (a time-wait or an orphaned socket): no owner.
        if (inode == 0) continue;
        answer = owned_by(uid);
        return TableSearch::found;
    }
    return TableSearch::absent;
}

Answer read_proc_net_tcp(const TcpEndpoint& client, const TcpEndpoint& server, const std::string& directory) {
    Answer answer;
    // IPv4 sockets are in tcp; IPv6 ones, those connected to IPv4 addresses too, in tcp6
    // (which is not there where IPv6 is off: then only tcp must be read).
    const bool v4 = is_v4_mapped(client) && is_v4_mapped(server);
    if (v4) {
        const TableSearch search = search_proc_table(directory + "/tcp", client, server, true, answer);
        if (search != TableSearch::absent) return answer;
    }
    const TableSearch search = search_proc_table(directory + "/tcp6", client, server, false, answer);
    if (search == TableSearch::found || (search == TableSearch::unreadable && !v4)) return answer;
    return failed("the connecting socket is open in neither " + directory + "/tcp nor " + directory + "/tcp6");
}

Answer look_up(const TcpEndpoint& client, const TcpEndpoint& server, const ConnectionOwnerLookup& lookup) {
    if (const auto* diagnostics = std::get_if<SocketDiagnostics>(&lookup)) {
        return ask_socket_diagnostics(client, server, diagnostics->interface_index);
    }
    return read_proc_net_tcp(client, server, std::get<ProcNetTcp>(lookup).directory);
}

std::optional<TcpEndpoint> endpoint_of(int fd, int (*get_name)(int, sockaddr*, socklen_t*)) {
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (get_name(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return std::nullopt;
    return tcp_endpoint(address);
}

sockaddr_storage socket_address(const TcpEndpoint& endpoint, socklen_t& size) {
    sockaddr_storage address{};
    if (is_v4_mapped(endpoint)) {
        auto& v4 = reinterpret_cast<sockaddr_in&>(address);
        v4.sin_family = AF_INET;
        v4.sin_port = htons(endpoint.port);
        std::memcpy(&v4.sin_addr, endpoint.address.data() + V4_MAPPED_PREFIX.size(), 4);
        size = sizeof v4;
    } else {
        auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(endpoint.port);
        std::memcpy(&v6.sin6_addr, endpoint.address.data(), endpoint.address.size());
        size = sizeof v6;
    }
    return address;
}

// A connection of this process to a listener of its own, the accepted end kept.
struct ProbeConnection {
    Descriptor client;
    Descriptor accepted;
};

// Connects to `listener`, from a socket bound to `device` unless it is empty. Nothing, and
// why, when no connection could be made; `skipped` when the kernel does not let this
// process bind to the device (then no other user without privileges can either).
std::variant<ProbeConnection, std::string> probe_connection(int listener, const TcpEndpoint& at,
                                                            const std::string& device, bool& skipped) {
    socklen_t size = 0;
    const sockaddr_storage address = socket_address(at, size);
    ProbeConnection connection{.client = Descriptor(::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0)),
                               .accepted = Descriptor()};
    if (!connection.client.valid()) return "socket: " + describe_errno(errno);
    if (!device.empty() && ::setsockopt(connection.client.get(), SOL_SOCKET, SO_BINDTODEVICE, device.c_str(),
                                        static_cast<socklen_t>(device.size())) != 0) {
        skipped = true;
        return std::string("binding to ") + device + ": " + describe_errno(errno);
    }
    if (::connect(connection.client.get(), reinterpret_cast<const sockaddr*>(&address), size) != 0) {
        return "connect: " + describe_errno(errno);
    }
    connection.accepted = Descriptor(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection.accepted.valid()) return "accept: " + describe_errno(errno);
    return connection;
}

// Why `lookup` does not find this process's user as the owner of `connections`; nothing when it does.
std::optional<std::string> lookup_failure(const ConnectionOwnerLookup& lookup,
                                          const std::vector<std::pair<std::string, int>>& connections) {
    for (const auto& [kind, accepted] : connections) {
        const std::optional<TcpEndpoint> client = endpoint_of(accepted, ::getpeername);
        const std::optional<TcpEndpoint> server = endpoint_of(accepted, ::getsockname);
        if (!client || !server) return "the probe's own connection has no address";
        const Answer answer = look_up(*client, *server, lookup);
        if (!answer.owner) return "its own " + kind + " connection: " + answer.failure;
        if (*answer.owner != ::geteuid()) {
            return "its own " + kind + " connection belongs to user " + std::to_string(*answer.owner) +
                   ", not to " + std::to_string(::geteuid());
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<TcpEndpoint> tcp_endpoint(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        return from_v4(&v4.sin_addr, ntohs(v4.sin_port));
    }
    if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        return from_v6(&v6.sin6_addr, ntohs(v6.sin6_port));
    }
    return std::nullopt;
}

std::optional<uid_t> owner_by_socket_diagnostics(const TcpEndpoint& client, const TcpEndpoint& server,
                                                 unsigned interface_index) {
    return ask_socket_diagnostics(client, server, interface_index).owner;
}

std::optional<uid_t> owner_in_proc_net_tcp(const TcpEndpoint& client, const TcpEndpoint& server,
                                           const std::string& directory) {
    return read_proc_net_tcp(client, server, directory).owner;
}

std::optional<uid_t> connection_owner(const TcpEndpoint& client, const TcpEndpoint& server,
                                      const ConnectionOwnerLookup& lookup) {
    return look_up(client, server, lookup).owner;
}

std::optional<uid_t> peer_owner(int accepted, const ConnectionOwnerLookup& lookup) {
    const std::optional<TcpEndpoint> client = endpoint_of(accepted, ::getpeername);
    const std::optional<TcpEndpoint> server = endpoint_of(accepted, ::getsockname);
    if (!client || !server) return std::nullopt;
    return connection_owner(*client, *server, lookup);
}

unsigned loopback_interface_index() {
    unsigned found = 0;
    const Descriptor probe(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (struct if_nameindex* interfaces = ::if_nameindex(); interfaces != nullptr) {
        for (const struct if_nameindex* entry = interfaces; entry->if_index != 0 && found == 0; ++entry) {
            ifreq request{};
            std::strncpy(request.ifr_name, entry->if_name, IFNAMSIZ - 1);
            if (probe.valid() && ::ioctl(probe.get(), SIOCGIFFLAGS, &request) == 0 &&
                (request.ifr_flags & IFF_LOOPBACK) != 0) {
                found = entry->if_index;
            }
        }
        ::if_freenameindex(interfaces);
    }
    return found != 0 ? found : LINUX_LOOPBACK_INDEX;
}

std::variant<ConnectionOwnerLookup, std::string> probe_connection_owner_lookup(
    const ConnectionOwnerSources& sources, const TcpEndpoint& host) {
    TcpEndpoint any_port = host;
    any_port.port = 0;
    socklen_t size = 0;
    sockaddr_storage address = socket_address(any_port, size);
    const Descriptor listener(::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener.valid() || ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), size) != 0 ||
        ::listen(listener.get(), 4) != 0 ||
        ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        return "no listening socket to probe with: " + describe_errno(errno);
    }
    const std::optional<TcpEndpoint> listening = tcp_endpoint(address);
    if (!listening) return std::string("the listening socket to probe with has no address");

    const unsigned loopback = loopback_interface_index();
    std::array<char, IF_NAMESIZE> loopback_name{};
    const std::string device =
        ::if_indextoname(loopback, loopback_name.data()) != nullptr ? loopback_name.data() : "lo";

    std::vector<ProbeConnection> made;
    std::vector<std::pair<std::string, int>> connections;
    for (const std::string& bound_to : {std::string(), device}) {
        bool skipped = false;
        auto connection = probe_connection(listener.get(), *listening, bound_to, skipped);
        if (skipped) continue;
        if (auto* why = std::get_if<std::string>(&connection))
            return "no loopback connection to probe with: " + *why;
        made.push_back(std::move(std::get<ProbeConnection>(connection)));
        connections.emplace_back(bound_to.empty() ? "unbound" : "bound to " + bound_to,
                                 made.back().accepted.get());
    }

    std::string diagnostics_failure = "switched off";
    if (sources.socket_diagnostics) {
        ConnectionOwnerLookup lookup = SocketDiagnostics{loopback};
        const std::optional<std::string> failure = lookup_failure(lookup, connections);
        if (!failure) return lookup;
        diagnostics_failure = *failure;
    }
    std::string proc_failure = "switched off";
    if (!sources.proc_net.empty()) {
        ConnectionOwnerLookup lookup = ProcNetTcp{sources.proc_net};
        const std::optional<std::string> failure = lookup_failure(lookup, connections);
        if (!failure) return lookup;
        proc_failure = *failure;
    }
    return "the kernel's socket diagnostics: " + diagnostics_failure + "; " +
           (sources.proc_net.empty() ? std::string("/proc/net") : sources.proc_net) + "/tcp: " + proc_failure;
}

ConnectionOwnerLookup require_connection_owner_lookup(const ConnectionOwnerSources& sources,
                                                      const TcpEndpoint& host) {
    auto probed = probe_connection_owner_lookup(sources, host);
    if (auto* why = std::get_if<std::string>(&probed)) {
        fatal_error("expected to find which user opens each connection to the local server", *why);
    }
    return std::get<ConnectionOwnerLookup>(std::move(probed));
}

}  // namespace zav
