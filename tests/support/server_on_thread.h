// The local server task on a thread of its own, started and stopped the way the program
// does it, for tests that talk to it over real loopback sockets.
#pragma once

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "common/one_shot_channel.h"
#include "server/asset_server.h"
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
        auto [port_sender, port_receiver] = OneShotChannel::create<std::uint16_t>();
        auto [handle_sender, handle_receiver] = OneShotChannel::create<ServerHandle>();
        std::promise<std::error_code> result;
        result_ = result.get_future().share();
        thread_ = std::thread([this, ps = std::move(port_sender), hs = std::move(handle_sender),
                               result = std::move(result)]() mutable {
            auto loop = std::make_shared<boost::asio::io_context>(1);
            result.set_value(run_asset_server(loop, ps, hs, settings_));
        });
        port_ = port_receiver.receive();
        handle_ = handle_receiver.receive();
    }
    ServerOnThread(const ServerOnThread&) = delete;
    ServerOnThread& operator=(const ServerOnThread&) = delete;
    // A server that still runs is stopped at once.
    ~ServerOnThread() {
        if (handle_) handle_->request_stop(false).wait();
        thread_.join();
    }

    // Success once the server has sent its port and handle; otherwise says why it did not.
    ::testing::AssertionResult started() {
        if (port_ && handle_) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the server did not start: " << result().message();
    }

    // What the server sent when it started; nothing when it did not get that far.
    const std::optional<std::uint16_t>& port() const { return port_; }
    const std::optional<ServerHandle>& handle() const { return handle_; }
    const ServerSettings& settings() const { return settings_; }

    // The result of the server task, once it has finished.
    std::error_code result() {
        EXPECT_EQ(result_.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        if (result_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            return std::make_error_code(std::errc::timed_out);  // instead of waiting forever
        }
        return result_.get();
    }

    bool finished_within(std::chrono::steady_clock::duration limit) const {
        return result_.wait_for(limit) == std::future_status::ready;
    }

private:
    ServerSettings settings_;
    std::shared_future<std::error_code> result_;
    std::thread thread_;
    std::optional<std::uint16_t> port_;
    std::optional<ServerHandle> handle_;
};

}  // namespace zav::testing_support
