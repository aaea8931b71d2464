// The local server task on a thread of its own, started and stopped the way the program
// does it, for tests that talk to it over real loopback sockets.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <future>
#include <optional>
#include <system_error>
#include <utility>

#include "server/asset_server_thread.h"
#include "server/server_handle.h"
#include "server/server_settings.h"

namespace zav::testing_support {

// The program's own limits and timeouts, on a free port of 127.0.0.1 instead of the
// fixed address, so that nothing else on the machine is disturbed.
inline ServerSettings program_settings_on_a_free_port() {
    ServerSettings settings;
    settings.listen_address = "127.0.0.1:0";
    return settings;
}

class ServerOnThread {
public:
    explicit ServerOnThread(ServerSettings settings) : settings_(std::move(settings)) {
        // The program ignores SIGPIPE from its start, so that a write to a connection the
        // client has reset fails with an error (sendfile has no MSG_NOSIGNAL); so does a
        // test program that runs the server in-process.
        std::signal(SIGPIPE, SIG_IGN);
        server_ = start_asset_server_thread(settings_);
    }
    ServerOnThread(const ServerOnThread&) = delete;
    ServerOnThread& operator=(const ServerOnThread&) = delete;
    // A server that still runs is stopped at once.
    ~ServerOnThread() {
        if (server_.handle) server_.handle->request_stop(false).wait();
        server_.thread.join();
    }

    // Success once the server has sent its port and handle; otherwise says why it did not.
    ::testing::AssertionResult started() {
        if (server_.port && server_.handle) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the server did not start: " << result().message();
    }

    // What the server sent when it started; nothing when it did not get that far.
    const std::optional<std::uint16_t>& port() const { return server_.port; }
    const std::optional<ServerHandle>& handle() const { return server_.handle; }
    const ServerSettings& settings() const { return settings_; }

    // The result of the server task, once it has finished.
    std::error_code result() {
        EXPECT_EQ(server_.result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        if (server_.result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            return std::make_error_code(std::errc::timed_out);  // instead of waiting forever
        }
        return server_.result.get();
    }

    bool finished_within(std::chrono::steady_clock::duration limit) const {
        return server_.result.wait_for(limit) == std::future_status::ready;
    }

private:
    ServerSettings settings_;
    AssetServerThread server_;
};

}  // namespace zav::testing_support
