// A fresh HOME directory for each key store test, removed afterwards.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace zav::testing_support {

// Gives each test an empty home directory of its own by pointing HOME at it, with helpers to read,
// write and inspect files there. SetUp saves the old HOME before replacing it, and TearDown puts
// it back and then deletes the tree. HOME is shared by the whole process, so tests using this
// fixture can't run side by side in threads.
inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::filesystem::path& path, const std::string& content) {
    // The temporary stream closes at the end of the statement, so the content can be read back
    // right after.
    std::ofstream(path, std::ios::binary) << content;
}

inline mode_t permission_bits(const std::filesystem::path& path) {
    // lstat looks at a symbolic link itself, not its target. The mask drops the file type: 0100600
    // becomes 0600.
    struct stat status{};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

class TemporaryHome : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* home = std::getenv("HOME")) saved_home_ = home;
        std::string pattern = (std::filesystem::temp_directory_path() / "zav-keys-XXXXXX").string();
        // mkdtemp replaces the X's in place, so the pattern becomes the real path.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        home_ = pattern;
        ASSERT_EQ(::setenv("HOME", home_.c_str(), 1), 0);
    }

    void TearDown() override {
        if (saved_home_) {
            ::setenv("HOME", saved_home_->c_str(), 1);
        } else {
            ::unsetenv("HOME");
        }
        // Tests may have left directories without write permission behind.
        std::error_code ignored;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(home_, ignored)) {
            // Changing permissions follows links, so a link is skipped to leave its target outside
            // the home untouched.
            if (entry.is_directory(ignored) && !entry.is_symlink(ignored)) {
                std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::add, ignored);
            }
        }
        std::filesystem::remove_all(home_, ignored);
    }

    // These only build paths; SetUp does not create the directory or the files.
    std::filesystem::path key_directory() const { return home_ / ".zav"; }
    std::filesystem::path private_key_file() const { return key_directory() / "user_private.pem"; }
    std::filesystem::path public_key_file() const { return key_directory() / "user_public.pem"; }

    std::filesystem::path home_;

private:
    std::optional<std::string> saved_home_;
};

}  // namespace zav::testing_support
