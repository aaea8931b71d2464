// The server's own threads under the fatal rule: a fatal error on one of them ends that
// thread alone, with its diagnostic line; a thread that cannot be started fails the
// server's start with a diagnostic line, before the handle is sent.
#include <gtest/gtest.h>
#include <pthread.h>

#include <boost/asio/post.hpp>

#include <atomic>
#include <memory>
#include <string>

#include "common/fatal.h"
#include "server/asset_server.h"
#include "server/worker.h"

namespace zav {
namespace {

TEST(ServerThreads, AFatalErrorOnAWorkerEndsThatThreadWithItsLineAndIsReported) {
    ServerSettings settings;
    Worker worker(settings);
    std::atomic<bool> reported{false};
    testing::internal::CaptureStderr();
    worker.start([&] { reported = true; });
    boost::asio::post(worker.context(), [] { fatal("a worker's own check failed"); });
    worker.join();  // returns: the thread has ended, and the process lives on
    const std::string diagnostic = testing::internal::GetCapturedStderr();

    EXPECT_TRUE(reported);
    EXPECT_TRUE(diagnostic.starts_with("zav-admin: thread '<unnamed>' failed at ")) << diagnostic;
    EXPECT_NE(diagnostic.find("server_threads_test.cpp:"), std::string::npos) << diagnostic;
    EXPECT_NE(diagnostic.find(": a worker's own check failed\n"), std::string::npos) << diagnostic;
}

// New threads get an impossible stack size by default for as long as this lives, so that
// every thread start fails the way it does when the system is out of threads or memory.
class ThreadStartsFail {
public:
    ThreadStartsFail() {
        EXPECT_EQ(::pthread_getattr_default_np(&saved_), 0);
        pthread_attr_t impossible;
        ::pthread_attr_init(&impossible);
        EXPECT_EQ(::pthread_attr_setstacksize(&impossible, std::size_t{1} << 62), 0);
        EXPECT_EQ(::pthread_setattr_default_np(&impossible), 0);
        ::pthread_attr_destroy(&impossible);
    }
    ~ThreadStartsFail() {
        ::pthread_setattr_default_np(&saved_);
        ::pthread_attr_destroy(&saved_);
    }

private:
    pthread_attr_t saved_{};
};

TEST(ServerThreads, AThreadThatCannotBeStartedFailsTheStartWithItsLine) {
    ServerSettings settings;
    settings.listen_address = "127.0.0.1:0";
    auto [port_sender, port_receiver] = OneShotChannel::create<std::uint16_t>();
    auto [handle_sender, handle_receiver] = OneShotChannel::create<ServerHandle>();

    // On this thread, as the server thread runs it: the fatal error ends the body.
    testing::internal::CaptureStderr();
    bool completed;
    {
        ThreadStartsFail no_new_threads;
        completed = run_thread_body([&settings, &port_sender, &handle_sender] {
            auto loop = std::make_shared<boost::asio::io_context>(1);
            run_asset_server(loop, port_sender, handle_sender, settings);
        });
    }
    {
        auto release = std::move(handle_sender);
    }
    const std::string diagnostic = testing::internal::GetCapturedStderr();

    EXPECT_FALSE(completed);
    EXPECT_TRUE(port_receiver.receive().has_value());  // bound before the threads start
    EXPECT_FALSE(handle_receiver.receive().has_value()) << "a handle of a server without threads was sent";
    EXPECT_NE(diagnostic.find("failed to start the server's worker thread: os error 11 (EAGAIN)"),
              std::string::npos)
        << diagnostic;
}

}  // namespace
}  // namespace zav
