// The request-head and keep-alive timeouts each hold on their own, also when one is much
// shorter than the other (the program sets both to 5 s; the server takes any pair).
#include <gtest/gtest.h>

#include "server_under_test.h"

namespace zav::reliability {
namespace {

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
        ServerSettings settings;
        settings.request_head_timeout = c.head_timeout;
        settings.keep_alive_timeout = c.keep_alive_timeout;
        ServerUnderTest server(settings);

        Connection silent(server.port());
        Connection kept_alive(server.port());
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

}  // namespace
}  // namespace zav::reliability
