// Making the key pair store's file system let it down, for the keys tests.
//
// The moments between the store's steps are reached through its own calls of stat, fchmod,
// fsync, renameat and linkat, which keys_tests is linked to route through `hooks` first
// (fault_injection.cpp); linkat's hook can also fail the call, as a file system without
// hard links does, and fchmod's can leave the mode that a mount gives its files, as exFAT
// and FAT do. Full and read-only file systems are real: a small tmpfs in a mount namespace
// of the test's own (needs root or CAP_SYS_ADMIN; skipped otherwise).
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/temporary_home.h"

namespace zav::testing_support {

struct SystemCallHooks {
    std::function<void()> after_stat;
    std::function<void(int fd)> before_fchmod;
    std::function<void(int fd)> before_fsync;
    std::function<void(const char* from, const char* to)> before_rename;
    // The errno a linkat fails with instead of linking; 0 links.
    std::function<int()> link_error;
    // A file system whose modes come from its mount options (exFAT, FAT): every fchmod
    // succeeds and leaves the file with this mode. 0 leaves fchmod alone.
    mode_t mount_mode = 0;
};
// Cleared after each test by KeyFaultTest.
extern SystemCallHooks hooks;

// Runs `hook` once, on the call numbered `at` (from 1) of the hooked function.
template <class... Arguments>
std::function<void(Arguments...)> on_call(int at, std::function<void()> hook) {
    auto calls = std::make_shared<int>(0);
    return [calls, at, hook = std::move(hook)](Arguments...) {
        if (++*calls == at) hook();
    };
}

// A rename hook under which the replacement's second rename, the public key's, fails: its
// new file in `directory` vanishes just before it.
std::function<void(const char*, const char*)> public_key_rename_fails(const std::filesystem::path& directory);

// Every entry below `directory` with its mode and content, to compare before and after.
std::map<std::string, std::string> snapshot(const std::filesystem::path& directory);

// Whether the two key files hold one pair.
bool key_files_match(const std::filesystem::path& private_file, const std::filesystem::path& public_file);

// Runs `body` in a child process and expects it to be killed (by a hook raising SIGKILL).
void run_until_killed(const std::function<void()>& body);

// Lowers the file size limit for the process (root included) and ignores SIGXFSZ, so a
// write past the limit fails with EFBIG instead of killing the test.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(rlim_t bytes);
    ~ScopedFileSizeLimit();
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*saved_handler_)(int) = SIG_DFL;
};

// HOME in a fresh directory; hooks cleared, scratch mounts undone and HOME restored
// afterwards.
class KeyFaultTest : public TemporaryHome {
public:
    using TemporaryHome::key_directory;
    using TemporaryHome::private_key_file;
    using TemporaryHome::public_key_file;
    const std::filesystem::path& home() const { return home_; }

    // Gives this test a mount namespace of its own and a tmpfs (1 MiB, 64 inodes) as HOME;
    // false where mounting is not allowed.
    bool mount_scratch_home();
    // Shrinks the scratch tmpfs to what it holds now, plus the given room.
    void leave_room(unsigned long pages, unsigned long inodes);
    void make_read_only(const std::filesystem::path& directory);

protected:
    void TearDown() override;

private:
    std::vector<std::filesystem::path> mounts_;
};

#define REQUIRE_SCRATCH_MOUNT() \
    if (!mount_scratch_home()) GTEST_SKIP() << "mounting a tmpfs needs root or CAP_SYS_ADMIN here"

}  // namespace zav::testing_support
