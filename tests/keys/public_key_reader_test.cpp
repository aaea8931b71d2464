// Reading the public key file back: only a small regular file of valid UTF-8, by its own
// name in the key directory, and its text turned into the one-line body.
#include "keys/public_key_reader.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "tests/support/fatal_capture.h"
#include "tests/support/temporary_home.h"

namespace zav {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using testing_support::fatal_diagnostic_of;
using testing_support::write_file;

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

class PublicKeyReaderTest : public testing_support::TemporaryHome {};

TEST_F(PublicKeyReaderTest, ReadingAMissingPublicKeyIsFatal) {
    std::filesystem::create_directories(key_directory());

    const std::string diagnostic = fatal_diagnostic_of([this] { (void)read_back_public_key(key_directory()); });

    EXPECT_THAT(diagnostic, AllOf(HasSubstr("failed to open the public key file \"" + public_key_file().string()),
                                  HasSubstr("ENOENT")));
}

TEST_F(PublicKeyReaderTest, ReadingAPublicKeyThatIsNotUtf8IsFatal) {
    std::filesystem::create_directories(key_directory());
    write_file(public_key_file(), "-----BEGIN PUBLIC KEY-----\r\nMIGf\xC3\x28\r\n");

    const std::string diagnostic = fatal_diagnostic_of([this] { (void)read_back_public_key(key_directory()); });

    EXPECT_THAT(diagnostic, AllOf(HasSubstr(public_key_file().string()), HasSubstr("invalid UTF-8 at byte 32")));
}

// The public key is read back only as a regular file of bounded size, by its own name:
// a link, a FIFO (which would block an ordinary open) or a huge file in its place is a
// fatal error, not something to read from or follow.
TEST_F(PublicKeyReaderTest, APublicKeyThatIsNotASmallRegularFileIsNotRead) {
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

TEST(PublicKeyBodyFromText, KeepsTheLinesThatDoNotStartWithADash) {
    const struct {
        const char* name;
        std::string text;
        std::string body;
    } cases[] = {
        {"CR LF line ends", "-----BEGIN PUBLIC KEY-----\r\nAAAA\r\nBBBB\r\nCC==\r\n-----END PUBLIC KEY-----\r\n",
         "AAAABBBBCC=="},
        {"LF line ends", "-----BEGIN PUBLIC KEY-----\nAAAA\nBBBB\nCC==\n-----END PUBLIC KEY-----\n",
         "AAAABBBBCC=="},
        {"no final line end", "-----BEGIN PUBLIC KEY-----\r\nAAAA\r\n-----END PUBLIC KEY-----", "AAAA"},
        {"last body line without line end", "AAAA\nBBBB", "AAAABBBB"},
        {"dash lines anywhere", "-x\nAAAA\n--\nBBBB\n-\nCCCC\n-----END-----\n", "AAAABBBBCCCC"},
        {"a leading space is kept", "-----BEGIN-----\n AAAA\n\tBBBB\n", " AAAA\tBBBB"},
        {"a dash after a space is content", "AAAA\n -dash\n", "AAAA -dash"},
        {"empty lines add nothing", "\n\r\nAAAA\n\n", "AAAA"},
        {"only one trailing CR removed", "AAAA\r\r\nBB\rBB\r\n", "AAAA\rBB\rBB"},
        {"a lone CR is not a line end", "AAAA\rBBBB", "AAAA\rBBBB"},
        {"non-ASCII text passes unchanged", "-----BEGIN-----\nk\xC3\xA9y\n", "k\xC3\xA9y"},
        {"empty file", "", ""},
        {"only dash lines", "-----BEGIN PUBLIC KEY-----\r\n-----END PUBLIC KEY-----\r\n", ""},
    };
    for (const auto& [name, text, body] : cases) {
        EXPECT_EQ(public_key_body_from_text(text), body) << name;
    }
}

}  // namespace
}  // namespace zav
