// The key pair store's failure paths: each is a fatal error with a clear diagnostic, and
// an earlier pair is never damaged.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <map>

#include "keys/key_store.h"
#include "keys/public_key_reader.h"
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

// The public key's text as the store reads it back: by its name in the key directory,
// through the directory's descriptor.
std::string read_back_public_key(const std::filesystem::path& directory) {
    struct Descriptor {
        int fd;
        ~Descriptor() {
            if (fd >= 0) ::close(fd);
        }
    } const directory_fd{::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    EXPECT_GE(directory_fd.fd, 0) << directory;
    return read_public_key_text_at(directory_fd.fd, directory.string());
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

    // A directory can be neither linked nor copied to a second name for putting it back.
    EXPECT_THAT(diagnostic, AllOf(HasSubstr("failed to keep the previous \"" + private_key_file().string() + "\""),
                                  HasSubstr("not a regular file")));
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
    std::filesystem::create_directories(key_directory());

    const std::string diagnostic = fatal_diagnostic_of([this] { (void)read_back_public_key(key_directory()); });

    EXPECT_THAT(diagnostic, AllOf(HasSubstr("failed to open the public key file \"" + public_key_file().string()),
                                  HasSubstr("ENOENT")));
}

TEST_F(KeyFailureTest, ReadingAPublicKeyThatIsNotUtf8IsFatal) {
    std::filesystem::create_directories(key_directory());
    write_file(public_key_file(), "-----BEGIN PUBLIC KEY-----\r\nMIGf\xC3\x28\r\n");

    const std::string diagnostic = fatal_diagnostic_of([this] { (void)read_back_public_key(key_directory()); });

    EXPECT_THAT(diagnostic, AllOf(HasSubstr(public_key_file().string()), HasSubstr("invalid UTF-8 at byte 32")));
}

// A key directory that another user owns, or that its group or others may write to, is
// not the user's own: another user could swap or read the keys. Nothing is written into
// it, and an earlier pair in it stays as it is.
TEST_F(KeyFailureTest, AKeyDirectoryThatIsNotTheUsersOwnIsRefused) {
    const struct {
        const char* name;
        mode_t mode;
        uid_t owner;  // 0: the test's own user
        const char* reason;
    } cases[] = {
        {"writable by its group", 0770, 0, "writable by its group (mode 0770)"},
        {"writable by its group alone", 0720, 0, "writable by its group (mode 0720)"},
        {"writable by others", 0757, 0, "writable by others (mode 0757)"},
        {"writable by all, sticky", 01777, 0, "writable by others (mode 1777)"},
        {"owned by another user", 0700, 4242, "owned by user id 4242, not by user id "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool earlier_pair : {false, true}) {
            std::filesystem::create_directories(key_directory());
            if (earlier_pair) generate_key_pair_files();
            const auto before = snapshot(key_directory());
            ASSERT_EQ(::chmod(key_directory().c_str(), c.mode), 0);
            if (c.owner != 0 && ::chown(key_directory().c_str(), c.owner, static_cast<gid_t>(-1)) != 0) {
                std::filesystem::remove_all(key_directory());
                GTEST_SKIP() << "giving a directory to another user needs root";
            }

            const std::string diagnostic = fatal_diagnostic_of([] { generate_key_pair_files(); });

            EXPECT_THAT(diagnostic, AllOf(HasSubstr("refused to write keys into the key directory \"" +
                                                    key_directory().string() + "\""),
                                          HasSubstr(c.reason)));
            EXPECT_EQ(snapshot(key_directory()), before);
            std::filesystem::remove_all(key_directory());
        }
    }
}

// The public key is read back only as a regular file of bounded size, by its own name:
// a link, a FIFO (which would block an ordinary open) or a huge file in its place is a
// fatal error, not something to read from or follow.
TEST_F(KeyFailureTest, APublicKeyThatIsNotASmallRegularFileIsNotRead) {
    const struct {
        const char* name;
        std::function<void(const std::filesystem::path&)> put_in_place;
        const char* failure;
    } cases[] = {
        {"a symbolic link to a key",
         [this](const std::filesystem::path& file) {
             write_file(home_ / "elsewhere.pem", "-----BEGIN PUBLIC KEY-----\r\nAAAA\r\n");
             std::filesystem::create_symlink(home_ / "elsewhere.pem", file);
         },
         "ELOOP"},
        {"a FIFO", [](const std::filesystem::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
         "it is not a regular file"},
        {"a file past the size limit",
         [](const std::filesystem::path& file) { write_file(file, std::string(64 * 1024 + 1, 'A')); },
         "it is larger than 65536 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::create_directories(key_directory());
        c.put_in_place(public_key_file());

        const std::string diagnostic =
            fatal_diagnostic_of([this] { (void)read_back_public_key(key_directory()); });

        EXPECT_THAT(diagnostic, AllOf(HasSubstr("public key file \"" + public_key_file().string() + "\""),
                                      HasSubstr(c.failure)));
        std::filesystem::remove_all(key_directory());
    }
    // At the limit itself the file is still read.
    std::filesystem::create_directories(key_directory());
    write_file(public_key_file(), std::string(64 * 1024, 'A'));
    EXPECT_EQ(public_key_body_from_text(read_back_public_key(key_directory())).size(), 64u * 1024);
}

}  // namespace
}  // namespace zav
