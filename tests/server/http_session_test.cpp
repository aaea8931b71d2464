// The request-head and keep-alive timeouts each hold on their own, also when one is much
// shorter than the other (the program sets both to 5 s; the server takes any pair); and
// an answer that its client does not take in time costs that client its connection.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "server/asset_table.h"
#include "tests/support/blocking_connection.h"
#include "tests/support/served_assets.h"
#include "tests/support/server_on_thread.h"

namespace zav {
namespace {

using namespace std::chrono_literals;
using testing_support::Clock;
using testing_support::Connection;
using testing_support::get_request;
using testing_support::largest_entry_path;
using testing_support::program_settings_on_a_free_port;
using testing_support::seconds_between;
using testing_support::ServerOnThread;
using testing_support::wait_for_server_closes;

TEST(ConnectionDeadlines, EachTimeoutClosesAtItsOwnTime) {
    const struct {
        const char* name;
        std::chrono::milliseconds head_timeout;
        std::chrono::milliseconds keep_alive_timeout;
    } cases[] = {
        {"keep-alive shorter than the head timeout", 1500ms, 100ms},
        {"head timeout shorter than the keep-alive", 100ms, 600ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServerSettings settings = program_settings_on_a_free_port();
        settings.request_head_timeout = c.head_timeout;
        settings.keep_alive_timeout = c.keep_alive_timeout;
        ServerOnThread server(settings);
        ASSERT_TRUE(server.started());

        Connection silent(*server.port());
        Connection kept_alive(*server.port());
        ASSERT_TRUE(kept_alive.send(get_request("/")));
        ASSERT_TRUE(kept_alive.receive());
        const auto answered = Clock::now();

        std::vector<Connection> connections;
        connections.push_back(std::move(silent));
        connections.push_back(std::move(kept_alive));
        const std::vector<double> closed_after = wait_for_server_closes(
            connections, {connections[0].connected_at(), answered}, c.head_timeout + c.keep_alive_timeout + 2s);

        const auto seconds = [](std::chrono::milliseconds d) { return std::chrono::duration<double>(d).count(); };
        EXPECT_GE(closed_after[0], seconds(c.head_timeout) - 0.05);
        EXPECT_LT(closed_after[0], seconds(c.head_timeout) + 0.5);
        EXPECT_GE(closed_after[1], seconds(c.keep_alive_timeout) - 0.05);
        EXPECT_LT(closed_after[1], seconds(c.keep_alive_timeout) + 0.5);
    }
}

// Whether the server, in this process, still has its end of `connection` open: a socket
// whose peer is the connection's own address.
bool server_end_is_open(const Connection& connection) {
    sockaddr_in client{};
    socklen_t length = sizeof client;
    if (::getsockname(connection.fd(), reinterpret_cast<sockaddr*>(&client), &length) != 0) return false;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename());
        sockaddr_in peer{};
        length = sizeof peer;
        if (fd != connection.fd() && ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0 &&
            peer.sin_family == AF_INET && peer.sin_port == client.sin_port &&
            peer.sin_addr.s_addr == client.sin_addr.s_addr) {
            return true;
        }
    }
    return false;
}

// Polls `condition` until it holds (true) or `limit` has passed (false).
template <class Condition>
bool waited_for(Condition condition, Clock::duration limit) {
    for (const auto deadline = Clock::now() + limit; !condition();) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

TEST(ConnectionDeadlines, AClientThatNeverTakesItsAnswerLosesTheConnectionAtTheWriteTimeout) {
    ServerSettings settings = program_settings_on_a_free_port();
    settings.request_head_timeout = 60s;
    settings.keep_alive_timeout = 60s;  // only the write timeout can end the connection
    settings.response_write_timeout = 600ms;
    ServerOnThread server(settings);
    ASSERT_TRUE(server.started());

    // A small receive buffer and a pipeline of large answers, none of them read: the
    // server's writes fill both socket buffers and stop there.
    Connection stalled;
    const int small = 4096;
    ::setsockopt(stalled.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ASSERT_TRUE(stalled.connect(*server.port()));
    std::string pipeline;
    for (int i = 0; i < 8; ++i) pipeline += get_request("/" + std::string(largest_entry_path()));
    ASSERT_TRUE(stalled.send(pipeline));
    const auto sent = Clock::now();

    // Both ends are open in this process; the server's end closes at the write timeout.
    ASSERT_TRUE(waited_for([&] { return server_end_is_open(stalled); }, 3s));
    EXPECT_TRUE(waited_for([&] { return !server_end_is_open(stalled); }, 10s)) << "the server still holds it";
    const double closed_after = seconds_between(sent, Clock::now());
    EXPECT_GE(closed_after, 0.55);
    EXPECT_LT(closed_after, 3.0);

    // What reached the client stops short of the answers, and then the connection ends.
    std::size_t received = 0;
    char chunk[64 * 1024];
    for (ssize_t count; (count = ::recv(stalled.fd(), chunk, sizeof chunk, 0)) > 0;) {
        received += static_cast<std::size_t>(count);
    }
    EXPECT_LT(received, 8 * find_asset(largest_entry_path())->size());
}

}  // namespace
}  // namespace zav
