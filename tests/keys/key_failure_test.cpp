// The key pair store's failure paths: each is a fatal error with a clear diagnostic, and
// an earlier pair is never damaged.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <map>

#include "keys/key_store.h"
#include "tests/support/fatal_capture.h"
#include "tests/support/temporary_home.h"

namespace zav {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using testing_support::fatal_diagnostic_of;
using testing_support::read_file;
using testing_support::write_file;

// Every file below a directory with its content, to compare before and after.
std::map<std::string, std::string> snapshot(const std::filesystem::path& directory) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
        const std::string name = std::filesystem::relative(entry.path(), directory).string();
        files[name] = entry.is_regular_file() ? read_file(entry.path()) : "<directory>";
    }
    return files;
}

class KeyFailureTest : public testing_support::TemporaryHome {};

TEST_F(KeyFailureTest, RegularFileNamedZavIsLeftAloneAndNoKeyIsWritten) {
    write_file(key_directory(), "a file where the key directory should be");

    const std::string diagnostic = fatal_diagnostic_of([] { generate_key_pair_files(); });

    EXPECT_THAT(diagnostic, AllOf(HasSubstr("failed to create a new key file in \"" + key_directory().string()),
                                  HasSubstr("ENOTDIR")));
    EXPECT_EQ(read_file(key_directory()), "a file where the key directory should be");
    EXPECT_EQ(snapshot(home_).size(), 1u);
}

TEST_F(KeyFailureTest, DanglingLinkNamedZavCannotBecomeTheKeyDirectory) {
    std::filesystem::create_symlink(home_ / "missing-target", key_directory());

    const std::string diagnostic = fatal_diagnostic_of([] { generate_key_pair_files(); });

    EXPECT_THAT(diagnostic, AllOf(HasSubstr("failed to create the key directory \"" + key_directory().string()),
                                  HasSubstr("EEXIST"), HasSubstr("not a directory")));
    EXPECT_TRUE(std::filesystem::is_symlink(key_directory()));
    EXPECT_FALSE(std::filesystem::exists(home_ / "missing-target"));
}

TEST_F(KeyFailureTest, HomeBelowARegularFileCannotBeCreated) {
    write_file(home_ / "plain", "not a directory");
    ASSERT_EQ(::setenv("HOME", (home_ / "plain" / "home").c_str(), 1), 0);

    const std::string diagnostic = fatal_diagnostic_of([] { generate_key_pair_files(); });

    EXPECT_THAT(diagnostic,
                AllOf(HasSubstr("failed to create the key directory"),
                      HasSubstr("(at \"" + (home_ / "plain").string() + "\")"), HasSubstr("not a directory")));
    EXPECT_EQ(read_file(home_ / "plain"), "not a directory");
}

// Lowers the file size limit for the process (root included) and ignores SIGXFSZ, so a
// write past the limit fails with EFBIG instead of killing the test.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(rlim_t bytes) {
        EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &saved_), 0);
        saved_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        lowered.rlim_cur = bytes;
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &lowered), 0);
    }
    ~ScopedFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, saved_handler_);
    }

private:
    rlimit saved_{};
    void (*saved_handler_)(int) = SIG_DFL;
};

TEST_F(KeyFailureTest, FailedWriteLeavesTheEarlierPairIntactAndNoPartialFile) {
    generate_key_pair_files();
    const auto before = snapshot(key_directory());

    std::string diagnostic;
    {
        // The private key text is longer than this; the public one (278 bytes) is not.
        ScopedFileSizeLimit limit(512);
        diagnostic = fatal_diagnostic_of([] { generate_key_pair_files(); });
    }

    EXPECT_THAT(diagnostic,
                AllOf(HasSubstr("failed to write \"" + private_key_file().string()), HasSubstr("EFBIG")));
    EXPECT_EQ(snapshot(key_directory()), before);
}

// On the GUI thread a fatal error ends the process without unwinding; the replacement
// is undone all the same.
TEST_F(KeyFailureTest, FailedWriteOnTheGuiThreadEndsTheProcessAndLeavesTheEarlierPairIntact) {
    generate_key_pair_files();
    const auto before = snapshot(key_directory());

    EXPECT_EXIT(
        {
            mark_gui_thread();
            ScopedFileSizeLimit limit(512);
            generate_key_pair_files();
        },
        testing::ExitedWithCode(FATAL_EXIT_STATUS), "thread 'main' failed at .*failed to write .*EFBIG");

    EXPECT_EQ(snapshot(key_directory()), before);
}

TEST_F(KeyFailureTest, DirectoryInPlaceOfThePrivateKeyStopsTheReplacementBeforeEitherFileChanges) {
    generate_key_pair_files();
    std::filesystem::remove(private_key_file());
    std::filesystem::create_directory(private_key_file());
    write_file(private_key_file() / "kept", "content");
    const auto before = snapshot(key_directory());

    const std::string diagnostic = fatal_diagnostic_of([] { generate_key_pair_files(); });

    // A directory cannot be kept under a second name for putting it back.
    EXPECT_THAT(diagnostic, AllOf(HasSubstr("failed to keep the previous \"" + private_key_file().string() + "\""),
                                  HasSubstr("EPERM")));
    EXPECT_EQ(snapshot(key_directory()), before);
}

TEST_F(KeyFailureTest, UnwritableKeyDirectoryLeavesTheEarlierPairIntact) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root writes into a read-only directory regardless of its mode; the "
                        "file-size-limit and file-in-the-way tests cover failures for root";
    }
    generate_key_pair_files();
    const auto before = snapshot(key_directory());
    ASSERT_EQ(::chmod(key_directory().c_str(), 0500), 0);

    const std::string diagnostic = fatal_diagnostic_of([] { generate_key_pair_files(); });

    EXPECT_THAT(diagnostic, AllOf(HasSubstr("failed to create a new key file in"), HasSubstr("EACCES")));
    EXPECT_EQ(snapshot(key_directory()), before);
}

TEST_F(KeyFailureTest, ReadingAMissingPublicKeyIsFatal) {
    const std::string diagnostic = fatal_diagnostic_of([] { (void)read_public_key_body(); });

    EXPECT_THAT(diagnostic, AllOf(HasSubstr("failed to open the public key file \"" + public_key_file().string()),
                                  HasSubstr("ENOENT")));
}

TEST_F(KeyFailureTest, ReadingAPublicKeyThatIsNotUtf8IsFatal) {
    std::filesystem::create_directories(key_directory());
    write_file(public_key_file(), "-----BEGIN PUBLIC KEY-----\r\nMIGf\xC3\x28\r\n");

    const std::string diagnostic = fatal_diagnostic_of([] { (void)read_public_key_body(); });

    EXPECT_THAT(diagnostic, AllOf(HasSubstr(public_key_file().string()), HasSubstr("invalid UTF-8 at byte 32")));
}

}  // namespace
}  // namespace zav
