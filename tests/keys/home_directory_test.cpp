// Where the key directory goes and how it is made (keys/home_directory.h), through the
// key pair store: what is in the way of it is left alone and named in one fatal line, a
// read-only home gets nothing, and each directory it makes is on disk before a key is.
#include "keys/home_directory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "keys/key_store.h"
#include "tests/keys/fault_injection.h"
#include "tests/support/fatal_capture.h"
#include "tests/support/temporary_home.h"

namespace zav {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::HasSubstr;
using testing_support::fatal_diagnostic_of;
using testing_support::hooks;
using testing_support::read_file;
using testing_support::snapshot;
using testing_support::write_file;

class HomeDirectoryTest : public testing_support::KeyFaultTest {};

TEST_F(HomeDirectoryTest, RegularFileNamedZavIsLeftAloneAndNoKeyIsWritten) {
    write_file(key_directory(), "a file where the key directory should be");

    const std::string diagnostic = fatal_diagnostic_of([] { generate_key_pair_files(); });

    EXPECT_THAT(diagnostic, AllOf(HasSubstr("failed to create a new key file in \"" + key_directory().string()),
                                  HasSubstr("ENOTDIR")));
    EXPECT_EQ(read_file(key_directory()), "a file where the key directory should be");
    EXPECT_EQ(snapshot(home_).size(), 1u);
}

TEST_F(HomeDirectoryTest, DanglingLinkNamedZavCannotBecomeTheKeyDirectory) {
    std::filesystem::create_symlink(home_ / "missing-target", key_directory());

    const std::string diagnostic = fatal_diagnostic_of([] { generate_key_pair_files(); });

    EXPECT_THAT(diagnostic, AllOf(HasSubstr("failed to create the key directory \"" + key_directory().string()),
                                  HasSubstr("EEXIST"), HasSubstr("not a directory")));
    EXPECT_TRUE(std::filesystem::is_symlink(key_directory()));
    EXPECT_FALSE(std::filesystem::exists(home_ / "missing-target"));
}

TEST_F(HomeDirectoryTest, HomeBelowARegularFileCannotBeCreated) {
    write_file(home_ / "plain", "not a directory");
    ASSERT_EQ(::setenv("HOME", (home_ / "plain" / "home").c_str(), 1), 0);

    const std::string diagnostic = fatal_diagnostic_of([] { generate_key_pair_files(); });

    EXPECT_THAT(diagnostic,
                AllOf(HasSubstr("failed to create the key directory"),
                      HasSubstr("(at \"" + (home_ / "plain").string() + "\")"), HasSubstr("not a directory")));
    EXPECT_EQ(read_file(home_ / "plain"), "not a directory");
}

TEST_F(HomeDirectoryTest, AReadOnlyHomeGetsNoKeyDirectory) {
    REQUIRE_SCRATCH_MOUNT();
    make_read_only(home_);

    const std::string diagnostic = fatal_diagnostic_of([] { generate_key_pair_files(); });

    EXPECT_THAT(diagnostic,
                AllOf(HasSubstr("failed to create the key directory \"" + key_directory().string() + "\""),
                      HasSubstr("EROFS")));
    EXPECT_TRUE(snapshot(home_).empty());
}

ino_t inode_of(const fs::path& path) {
    struct stat status{};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_ino;
}

// Each directory the store creates, the key directory above all, is flushed to disk in
// its parent before a key file is written: else a power loss could take the directory
// away again, with the key files flushed into it.
TEST_F(HomeDirectoryTest, EachNewDirectoryIsFlushedInItsParentBeforeAKeyIsWritten) {
    const fs::path nested_home = home_ / "not" / "yet";
    ASSERT_EQ(::setenv("HOME", nested_home.c_str(), 1), 0);
    struct Flush {
        ino_t inode;
        bool directory;
        std::set<std::string> entries;  // a directory's, as they were at its flush
    };
    std::vector<Flush> flushes;
    hooks.before_fsync = [&](int fd) {
        struct stat status{};
        ASSERT_EQ(::fstat(fd, &status), 0);
        Flush flush{status.st_ino, S_ISDIR(status.st_mode), {}};
        if (flush.directory) {
            for (const auto& entry : fs::directory_iterator("/proc/self/fd/" + std::to_string(fd))) {
                flush.entries.insert(entry.path().filename());
            }
        }
        flushes.push_back(flush);
    };

    generate_key_pair_files();
    hooks = {};

    const auto first_file =
        std::find_if(flushes.begin(), flushes.end(), [](const Flush& flush) { return !flush.directory; });
    ASSERT_NE(first_file, flushes.end());
    const std::pair<fs::path, std::string> created[] = {
        {home_, "not"}, {home_ / "not", "yet"}, {nested_home, ".zav"}};
    for (const auto& [parent, child] : created) {
        const ino_t parent_inode = inode_of(parent);
        EXPECT_TRUE(std::any_of(
            flushes.begin(), first_file,
            [&](const Flush& flush) { return flush.inode == parent_inode && flush.entries.contains(child); }))
            << parent << " was not flushed with \"" << child << "\" in it before the first key file";
    }
}

}  // namespace
}  // namespace zav
