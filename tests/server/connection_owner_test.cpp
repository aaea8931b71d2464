// Only the user's own connections are served: the owner of the connecting socket comes
// from the kernel's socket diagnostics, and a connection of another user is closed at
// once, unanswered, while the user's own are served as before. Another user is a child
// process that gives up root for "nobody" (needs root; skipped otherwise).
#include "server/connection_owner.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "tests/support/blocking_connection.h"
#include "tests/support/server_on_thread.h"

namespace zav {
namespace {

using testing_support::Connection;

constexpr uid_t OTHER_USER = 65534;  // "nobody"

// Runs `as_other_user` in a child that has become OTHER_USER; its exit status is the result.
template <class Body>
int exit_status_as_other_user(Body&& as_other_user) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(OTHER_USER) != 0 || ::setuid(OTHER_USER) != 0) ::_exit(90);
        ::_exit(as_other_user());
    }
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// What `connection`'s socket looks like from its own end.
std::pair<sockaddr_in, sockaddr_in> own_and_peer_address(int fd) {
    sockaddr_in own{};
    sockaddr_in peer{};
    socklen_t own_size = sizeof own;
    socklen_t peer_size = sizeof peer;
    EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&own), &own_size), 0);
    EXPECT_EQ(::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_size), 0);
    return {own, peer};
}

TEST(TcpConnectionOwner, IsTheUserOfTheConnectingSocket) {
    testing_support::ServerOnThread server(testing_support::program_settings_on_a_free_port());
    ASSERT_TRUE(server.port());
    Connection own(*server.port());
    ASSERT_TRUE(own.connected());
    const auto [client, peer] = own_and_peer_address(own.fd());
    EXPECT_EQ(tcp_connection_owner(client, peer), ::geteuid());

    if (::geteuid() != 0) GTEST_SKIP() << "connecting as another user needs root";
    const int status = exit_status_as_other_user([port = *server.port()] {
        Connection other(port);
        if (!other.connected()) return 91;
        const auto [other_client, other_peer] = own_and_peer_address(other.fd());
        const std::optional<uid_t> owner = tcp_connection_owner(other_client, other_peer);
        return owner == OTHER_USER ? 0 : 92;
    });
    EXPECT_EQ(status, 0) << "91: no connection; 92: the owner was not the other user";
}

TEST(TcpConnectionOwner, NothingForAConnectionThatIsNotThere) {
    sockaddr_in nowhere{};
    nowhere.sin_family = AF_INET;
    nowhere.sin_port = htons(9);
    nowhere.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(tcp_connection_owner(nowhere, nowhere), std::nullopt);
}

TEST(OwnConnectionsOnly, AnotherUsersConnectionIsClosedUnansweredWhileOursAreServed) {
    if (::geteuid() != 0) GTEST_SKIP() << "connecting as another user needs root";
    testing_support::ServerOnThread server(testing_support::program_settings_on_a_free_port());
    ASSERT_TRUE(server.port());

    const int status = exit_status_as_other_user([port = *server.port()] {
        Connection other(port);
        if (!other.connected()) return 91;
        other.send(testing_support::get_request("/"));
        if (other.receive()) return 92;
        return 0;
    });
    EXPECT_EQ(status, 0) << "91: no connection; 92: the other user's request was answered";

    Connection own(*server.port());
    ASSERT_TRUE(own.send(testing_support::get_request("/")));
    const auto response = own.receive();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
}

}  // namespace
}  // namespace zav
