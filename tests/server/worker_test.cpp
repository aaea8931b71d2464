// A worker's thread under the fatal rule: a fatal error on it ends that thread alone, with
// its diagnostic line, and the worker's owner hears of it.
#include "server/worker.h"

#include <gtest/gtest.h>

#include <boost/asio/post.hpp>

#include <atomic>
#include <string>

#include "common/fatal.h"

namespace zav {
namespace {

TEST(Worker, AFatalErrorOnAWorkerEndsThatThreadWithItsLineAndIsReported) {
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
    EXPECT_NE(diagnostic.find("worker_test.cpp:"), std::string::npos) << diagnostic;
    EXPECT_NE(diagnostic.find(": a worker's own check failed\n"), std::string::npos) << diagnostic;
}

}  // namespace
}  // namespace zav
