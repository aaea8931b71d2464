// Running code whose fatal error is expected: off the GUI thread, fatal() writes its line
// and throws zav::FatalThreadExit, so the test thread survives to look at both.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "common/fatal.h"

namespace zav::testing_support {

// The diagnostic written to standard error by `body`, which must end in a fatal error.
template <class Body>
std::string fatal_diagnostic_of(Body&& body) {
    ::testing::internal::CaptureStderr();
    bool threw = false;
    try {
        body();
    } catch (const FatalThreadExit&) {
        threw = true;
    }
    std::string diagnostic = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(threw) << "expected a fatal error; standard error held: " << diagnostic;
    EXPECT_TRUE(diagnostic.starts_with("zav-admin: thread '")) << diagnostic;
    return diagnostic;
}

}  // namespace zav::testing_support
