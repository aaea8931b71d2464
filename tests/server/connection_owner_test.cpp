// Only the user's own connections are served. The owner of the connecting socket comes
// from the kernel's socket diagnostics or, where those cannot be used, from
// /proc/net/tcp; the server probes which one works at its start and refuses to start
// where neither does. A connection of another user, or one whose owner cannot be found,
// is closed at once, unanswered, while the user's own are served as before.
//
// Another user is a child process that gives up root for "nobody" (needs root; those
// cases are skipped otherwise). A socket bound to the loopback interface (SO_BINDTODEVICE,
// which needs no privilege since Linux 5.7) is one the kernel's lookup by interface 0
// does not find.
#include "server/connection_owner.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/netlink.h>
#include <linux/seccomp.h>
#include <net/if.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <variant>

#include "tests/support/blocking_connection.h"
#include "tests/support/server_on_thread.h"

namespace zav {
namespace {

using namespace std::chrono_literals;
using testing_support::Connection;

constexpr uid_t OTHER_USER = 65534;  // "nobody"

bool is_root() { return ::geteuid() == 0; }

// The name of the loopback interface ("lo").
std::string loopback_name() {
    std::array<char, IF_NAMESIZE> name{};
    return ::if_indextoname(loopback_interface_index(), name.data()) != nullptr ? name.data() : "lo";
}

// Gives up root for OTHER_USER in a child process (all groups too); false when that fails.
bool become_other_user() {
    return ::setgroups(0, nullptr) == 0 && ::setgid(OTHER_USER) == 0 && ::setuid(OTHER_USER) == 0;
}

// Runs `as_other_user` in a child that has become OTHER_USER; its exit status is the result.
template <class Body>
int exit_status_as_other_user(Body&& as_other_user) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (!become_other_user()) ::_exit(90);
        ::_exit(as_other_user());
    }
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// A socket of `family`, bound to `device` unless it is empty, connected to `to`; -1 and
// errno when a step fails.
int connected_socket(int family, const std::string& device, const sockaddr_storage& to, socklen_t to_size) {
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if ((!device.empty() && ::setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, device.c_str(),
                                         static_cast<socklen_t>(device.size())) != 0) ||
        ::connect(fd, reinterpret_cast<const sockaddr*>(&to), to_size) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

void send_descriptor(int channel, int fd) {
    char byte = 0;
    iovec data{&byte, 1};
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int))> control{};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
    ::sendmsg(channel, &message, 0);
}

int receive_descriptor(int channel) {
    char byte = 0;
    iovec data{&byte, 1};
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int))> control{};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    if (::recvmsg(channel, &message, MSG_CMSG_CLOEXEC) != 1) return -1;
    const cmsghdr* header = CMSG_FIRSTHDR(&message);
    if (header == nullptr || header->cmsg_type != SCM_RIGHTS) return -1;
    int fd = -1;
    std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
    return fd;
}

// A loopback listener of the test's own on 127.0.0.1, on a free port.
class Listener {
public:
    Listener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), size), 0);
        EXPECT_EQ(::listen(fd_, 16), 0);
        EXPECT_EQ(::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size), 0);
        port_ = ntohs(address.sin_port);
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    ~Listener() { ::close(fd_); }

    // The listener's address as a client of `family` connects to it: IPv4, or IPv4-mapped IPv6.
    sockaddr_storage address_for(int family, socklen_t& size) const {
        sockaddr_storage address{};
        if (family == AF_INET) {
            auto& v4 = reinterpret_cast<sockaddr_in&>(address);
            v4.sin_family = AF_INET;
            v4.sin_port = htons(port_);
            v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            size = sizeof v4;
        } else {
            auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
            v6.sin6_family = AF_INET6;
            v6.sin6_port = htons(port_);
            v6.sin6_addr.s6_addr[10] = 0xff;
            v6.sin6_addr.s6_addr[11] = 0xff;
            const in_addr_t loopback = htonl(INADDR_LOOPBACK);
            std::memcpy(&v6.sin6_addr.s6_addr[12], &loopback, 4);
            size = sizeof v6;
        }
        return address;
    }

    int accept() const { return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC); }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// One row of the table: whose socket connects, and how.
struct OwnerCase {
    const char* name;
    bool other_user;
    bool bound_to_loopback;
    int family;  // AF_INET6: an IPv6 socket connected to the IPv4 listener (IPv4-mapped)
};

std::ostream& operator<<(std::ostream& out, const OwnerCase& row) { return out << row.name; }

const OwnerCase OWNER_CASES[] = {
    {"OwnUser", false, false, AF_INET},
    {"OwnUserBoundToLoopback", false, true, AF_INET},
    {"OwnUserIpv4Mapped", false, false, AF_INET6},
    {"OwnUserIpv4MappedBoundToLoopback", false, true, AF_INET6},
    {"OtherUser", true, false, AF_INET},
    {"OtherUserBoundToLoopback", true, true, AF_INET},
    {"OtherUserIpv4Mapped", true, false, AF_INET6},
    {"OtherUserIpv4MappedBoundToLoopback", true, true, AF_INET6},
};

// The two sources the probe can choose.
std::vector<std::pair<std::string, ConnectionOwnerLookup>> every_source() {
    return {{"socket diagnostics", SocketDiagnostics{loopback_interface_index()}},
            {"/proc/net/tcp", ProcNetTcp{"/proc/net"}}};
}

class TcpConnectionOwner : public testing::TestWithParam<OwnerCase> {};

// The connecting socket of `row`, made by this process or by OTHER_USER; -1 and a skip
// reason when it cannot be made here.
int client_socket_for(const OwnerCase& row, const Listener& listener, std::string& skip) {
    socklen_t size = 0;
    const sockaddr_storage to = listener.address_for(row.family, size);
    const std::string device = row.bound_to_loopback ? loopback_name() : "";
    if (!row.other_user) {
        const int fd = connected_socket(row.family, device, to, size);
        if (fd < 0 && errno == EAFNOSUPPORT) skip = "no IPv6 here";
        return fd;
    }
    if (!is_root()) {
        skip = "connecting as another user needs root";
        return -1;
    }
    // The child, as the other user, makes the socket, binds it and connects, then hands it
    // over: the socket stays the other user's, and stays open after the child has ended.
    std::array<int, 2> channel{};
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel.data()), 0);
    const int status = exit_status_as_other_user([&] {
        const int fd = connected_socket(row.family, device, to, size);
        if (fd < 0) return errno == EPERM && !device.empty() ? 91 : errno == EAFNOSUPPORT ? 93 : 92;
        send_descriptor(channel[1], fd);
        return 0;
    });
    ::close(channel[1]);
    const int fd = status == 0 ? receive_descriptor(channel[0]) : -1;
    ::close(channel[0]);
    if (status == 91) skip = "this kernel lets only privileged users bind a socket to a device (before Linux 5.7)";
    if (status == 93) skip = "no IPv6 here";
    if (status != 0 && status != 91 && status != 93)
        ADD_FAILURE() << "the other user's connection failed with status " << status;
    return fd;
}

TEST_P(TcpConnectionOwner, IsFoundByEachSource) {
    const OwnerCase& row = GetParam();
    Listener listener;
    std::string skip;
    const int client = client_socket_for(row, listener, skip);
    if (client < 0) {
        if (!skip.empty()) GTEST_SKIP() << skip;
        FAIL() << "no connection";
    }
    const int accepted = listener.accept();
    ASSERT_GE(accepted, 0);
    const uid_t expected = row.other_user ? OTHER_USER : ::geteuid();
    for (const auto& [source, lookup] : every_source()) {
        EXPECT_EQ(peer_owner(accepted, lookup), expected) << source;
    }

    sockaddr_storage peer{};
    sockaddr_storage own{};
    socklen_t peer_size = sizeof peer;
    socklen_t own_size = sizeof own;
    ASSERT_EQ(::getpeername(accepted, reinterpret_cast<sockaddr*>(&peer), &peer_size), 0);
    ASSERT_EQ(::getsockname(accepted, reinterpret_cast<sockaddr*>(&own), &own_size), 0);
    const TcpEndpoint client_end = *tcp_endpoint(peer);
    const TcpEndpoint server_end = *tcp_endpoint(own);
    // What the lookup by interface 0 misses: a socket bound to the loopback interface.
    EXPECT_EQ(owner_by_socket_diagnostics(client_end, server_end, 0).has_value(), !row.bound_to_loopback);

    // Once its owner has closed it, the socket is no one's any more: nothing is found.
    ::close(client);
    for (const auto& [source, lookup] : every_source()) {
        EXPECT_EQ(connection_owner(client_end, server_end, lookup), std::nullopt) << source << ", once closed";
    }
    ::close(accepted);
}

INSTANTIATE_TEST_SUITE_P(Table, TcpConnectionOwner, testing::ValuesIn(OWNER_CASES),
                         [](const testing::TestParamInfo<OwnerCase>& info) { return info.param.name; });

// The kernel's lookup by addresses falls back to a listening socket on the client's
// address and port when no connection matches: that socket is never taken for the
// connection's, and a connection that is not there has no owner.
TEST(TcpConnectionOwnerLookup, FindsNoOwnerForAConnectionThatIsNotThere) {
    Listener listener;
    sockaddr_storage address{};
    auto& v4 = reinterpret_cast<sockaddr_in&>(address);
    v4.sin_family = AF_INET;
    v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    v4.sin_port = htons(9);
    const TcpEndpoint nowhere = *tcp_endpoint(address);
    socklen_t size = 0;
    const TcpEndpoint listening = *tcp_endpoint(listener.address_for(AF_INET, size));
    for (const auto& [source, lookup] : every_source()) {
        // From a port that nothing is connected from, to a port that is listened on.
        EXPECT_EQ(connection_owner(nowhere, listening, lookup), std::nullopt) << source;
        // From the listening socket's own address and port: the kernel finds the listener.
        EXPECT_EQ(connection_owner(listening, nowhere, lookup), std::nullopt) << source;
    }
}

TEST(TcpConnectionOwnerLookup, FindsNothingWhereTheSourceCannotBeRead) {
    Listener listener;
    socklen_t size = 0;
    const sockaddr_storage to = listener.address_for(AF_INET, size);
    const int client = connected_socket(AF_INET, "", to, size);
    ASSERT_GE(client, 0);
    const int accepted = listener.accept();
    EXPECT_EQ(peer_owner(accepted, ProcNetTcp{"/nonexistent"}), std::nullopt);
    EXPECT_EQ(peer_owner(accepted, ProcNetTcp{"/proc/net"}), ::geteuid());
    ::close(accepted);
    ::close(client);
}

// --- The probe at the server's start.

TcpEndpoint loopback_host() {
    sockaddr_storage address{};
    auto& v4 = reinterpret_cast<sockaddr_in&>(address);
    v4.sin_family = AF_INET;
    v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return *tcp_endpoint(address);
}

TEST(ConnectionOwnerProbe, TakesTheSocketDiagnosticsWithTheLoopbackInterface) {
    const auto probed = probe_connection_owner_lookup({}, loopback_host());
    ASSERT_TRUE(std::holds_alternative<ConnectionOwnerLookup>(probed)) << std::get<std::string>(probed);
    const auto* diagnostics = std::get_if<SocketDiagnostics>(&std::get<ConnectionOwnerLookup>(probed));
    ASSERT_NE(diagnostics, nullptr);
    EXPECT_EQ(diagnostics->interface_index, loopback_interface_index());
    EXPECT_NE(diagnostics->interface_index, 0u);
}

TEST(ConnectionOwnerProbe, TakesProcNetTcpWithoutTheSocketDiagnostics) {
    ConnectionOwnerSources sources;
    sources.socket_diagnostics = false;
    const auto probed = probe_connection_owner_lookup(sources, loopback_host());
    ASSERT_TRUE(std::holds_alternative<ConnectionOwnerLookup>(probed)) << std::get<std::string>(probed);
    const auto* table = std::get_if<ProcNetTcp>(&std::get<ConnectionOwnerLookup>(probed));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->directory, "/proc/net");
}

TEST(ConnectionOwnerProbe, SaysWhyWhereNeitherSourceWorks) {
    const std::filesystem::path empty = std::filesystem::temp_directory_path() / "zav-owner-probe-empty";
    std::filesystem::create_directories(empty);
    ConnectionOwnerSources sources;
    sources.socket_diagnostics = false;
    sources.proc_net = empty.string();
    const auto probed = probe_connection_owner_lookup(sources, loopback_host());
    ASSERT_TRUE(std::holds_alternative<std::string>(probed));
    EXPECT_EQ(std::get<std::string>(probed), "the kernel's socket diagnostics: switched off; " + empty.string() +
                                                 "/tcp: its own unbound connection: cannot read " +
                                                 empty.string() +
                                                 "/tcp: os error 2 (ENOENT): No such file or directory");
    std::filesystem::remove(empty);
}

// Where the kernel's socket diagnostics cannot be used at all (here a seccomp filter
// refuses netlink sockets, as a container's can), the probe takes /proc/net/tcp; with
// that switched off too, it says why. Runs in a child, which the filter then binds.
int probe_without_netlink(const ConnectionOwnerSources& sources) {
    const pid_t child = ::fork();
    if (child == 0) {
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_socket, 0, 3),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_NETLINK, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EAFNOSUPPORT),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
            ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
            ::_exit(90);
        }
        if (::socket(AF_NETLINK, SOCK_DGRAM, NETLINK_SOCK_DIAG) >= 0) ::_exit(91);
        const auto probed = probe_connection_owner_lookup(sources, loopback_host());
        if (const auto* lookup = std::get_if<ConnectionOwnerLookup>(&probed)) {
            ::_exit(std::holds_alternative<ProcNetTcp>(*lookup) ? 0 : 1);
        }
        const std::string& why = std::get<std::string>(probed);
        ::_exit(why.find("no NETLINK_SOCK_DIAG socket") != std::string::npos ? 2 : 3);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

TEST(ConnectionOwnerProbe, FallsBackToProcNetTcpWhereNetlinkIsRefused) {
    EXPECT_EQ(probe_without_netlink({}), 0)
        << "0: /proc/net/tcp; 1: the socket diagnostics; 2, 3: refused; 90, 91: the filter failed";
    ConnectionOwnerSources without_proc;
    without_proc.proc_net.clear();
    EXPECT_EQ(probe_without_netlink(without_proc), 2)
        << "2: refused, naming the netlink socket; 0, 1: a source was taken; 3: refused for another reason";
}

// --- The server.

struct ServerCase {
    const char* name;
    bool bound_to_loopback;
    bool socket_diagnostics;  // off: the server probes its way to /proc/net/tcp
};

std::ostream& operator<<(std::ostream& out, const ServerCase& row) { return out << row.name; }

class OwnConnectionsOnly : public testing::TestWithParam<ServerCase> {
protected:
    static ServerSettings settings() {
        ServerSettings settings = testing_support::program_settings_on_a_free_port();
        settings.owner_sources.socket_diagnostics = GetParam().socket_diagnostics;
        return settings;
    }
    std::string device() const { return GetParam().bound_to_loopback ? loopback_name() : ""; }
};

// A client connection, bound to `device` unless it is empty.
Connection connection_to(std::uint16_t port, const std::string& device) {
    Connection connection;
    if (!device.empty()) {
        EXPECT_EQ(::setsockopt(connection.fd(), SOL_SOCKET, SO_BINDTODEVICE, device.c_str(),
                               static_cast<socklen_t>(device.size())),
                  0)
            << std::strerror(errno);
    }
    connection.connect(port);
    return connection;
}

TEST_P(OwnConnectionsOnly, AnotherUsersConnectionIsClosedUnansweredWhileOursAreServed) {
    if (!is_root()) GTEST_SKIP() << "connecting as another user needs root";
    testing_support::ServerOnThread server(settings());
    ASSERT_TRUE(server.started());

    const int status = exit_status_as_other_user([port = *server.port(), device = device()] {
        Connection other;
        if (!device.empty() && ::setsockopt(other.fd(), SOL_SOCKET, SO_BINDTODEVICE, device.c_str(),
                                            static_cast<socklen_t>(device.size())) != 0) {
            return errno == EPERM ? 93 : 94;
        }
        if (!other.connect(port)) return 91;
        other.send(testing_support::get_request("/"));
        if (!other.closed_by_server_within(10s)) return 95;
        if (other.receive()) return 92;
        return 0;
    });
    if (status == 93) GTEST_SKIP() << "this kernel lets only privileged users bind a socket to a device";
    EXPECT_EQ(status, 0) << "91: no connection; 92: the other user's request was answered; 94: no bind to "
                         << device() << "; 95: the connection stayed open";

    Connection own = connection_to(*server.port(), device());
    ASSERT_TRUE(own.send(testing_support::get_request("/")));
    const auto response = own.receive();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
}

TEST_P(OwnConnectionsOnly, OursAreServed) {
    testing_support::ServerOnThread server(settings());
    ASSERT_TRUE(server.started());
    Connection own = connection_to(*server.port(), device());
    ASSERT_TRUE(own.connected());
    ASSERT_TRUE(own.send(testing_support::get_request("/")));
    const auto response = own.receive();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
}

const ServerCase SERVER_CASES[] = {
    {"SocketDiagnostics", false, true},
    {"SocketDiagnosticsBoundToLoopback", true, true},
    {"ProcNetTcp", false, false},
    {"ProcNetTcpBoundToLoopback", true, false},
};

INSTANTIATE_TEST_SUITE_P(Sources, OwnConnectionsOnly, testing::ValuesIn(SERVER_CASES),
                         [](const testing::TestParamInfo<ServerCase>& info) { return info.param.name; });

TEST(OwnConnectionsOnly, TheServerRefusesToStartWhereNoOwnerCanBeFound) {
    ServerSettings settings = testing_support::program_settings_on_a_free_port();
    settings.owner_sources.socket_diagnostics = false;
    settings.owner_sources.proc_net = "/nonexistent";
    testing::internal::CaptureStderr();
    testing_support::ServerOnThread server(settings);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(server.handle()) << "the server started";
    EXPECT_NE(said.find("expected to find which user opens each connection to the local server: the kernel's "
                        "socket diagnostics: switched off; /nonexistent/tcp: its own unbound connection: "
                        "cannot read /nonexistent/tcp"),
              std::string::npos)
        << said;
    // Nothing listens any more where it had bound.
    ASSERT_TRUE(server.port());
    Connection refused(*server.port());
    EXPECT_FALSE(refused.connected());
}

}  // namespace
}  // namespace zav
