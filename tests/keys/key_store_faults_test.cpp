// The key pair store when the file system lets it down: full, read-only, the key
// directory gone in the middle of a replacement, or the public key's rename failing after
// the private key's succeeded. Each failure is one clear fatal diagnostic, leaves the
// earlier pair whole and no new file behind, and at no moment is a private key readable
// by anyone but its owner. A replacement killed half-way leaves temporary files that the
// next one removes.
//
// The full and read-only file systems are real: a small tmpfs in a mount namespace of
// this test's own (needs root or CAP_SYS_ADMIN; skipped otherwise). The moments between
// steps are reached through the store's own calls of stat, fchmod, fsync, renameat and
// linkat, which this program is linked to route through the hooks below first; linkat's
// hook can also fail the call, as a file system without hard links does, and fchmod's can
// leave the mode that a mount gives its files, as exFAT and FAT do.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/fatal.h"
#include "keys/key_store.h"
#include "keys/public_key_reader.h"
#include "tests/support/fatal_capture.h"
#include "tests/support/openssl_parsing.h"
#include "tests/support/temporary_home.h"

// ---- Hooks on the store's system calls --------------------------------------------------

namespace {

struct Hooks {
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
Hooks hooks;
thread_local bool in_hook = false;

template <class Hook, class... Arguments>
void run_hook(const Hook& hook, Arguments... arguments) {
    if (!hook || in_hook) return;
    in_hook = true;
    hook(arguments...);
    in_hook = false;
}

}  // namespace

extern "C" {
int __real_stat(const char* path, struct stat* status);
int __real_fchmod(int fd, mode_t mode);
int __real_fsync(int fd);
int __real_renameat(int from_directory, const char* from, int to_directory, const char* to);
int __real_linkat(int from_directory, const char* from, int to_directory, const char* to, int flags);

int __wrap_stat(const char* path, struct stat* status) {
    const int result = __real_stat(path, status);
    run_hook(hooks.after_stat);
    return result;
}
int __wrap_fchmod(int fd, mode_t mode) {
    run_hook(hooks.before_fchmod, fd);
    return __real_fchmod(fd, hooks.mount_mode != 0 ? hooks.mount_mode : mode);
}
int __wrap_fsync(int fd) {
    run_hook(hooks.before_fsync, fd);
    return __real_fsync(fd);
}
int __wrap_renameat(int from_directory, const char* from, int to_directory, const char* to) {
    run_hook(hooks.before_rename, from, to);
    return __real_renameat(from_directory, from, to_directory, to);
}
int __wrap_linkat(int from_directory, const char* from, int to_directory, const char* to, int flags) {
    if (hooks.link_error && !in_hook) {
        if (const int error_number = hooks.link_error()) {
            errno = error_number;
            return -1;
        }
    }
    return __real_linkat(from_directory, from, to_directory, to, flags);
}
}

namespace zav {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::HasSubstr;

using testing_support::fatal_diagnostic_of;
using testing_support::permission_bits;
using testing_support::read_file;

// Every entry below `directory` with its mode and content, to compare before and after.
std::map<std::string, std::string> snapshot(const fs::path& directory) {
    std::map<std::string, std::string> entries;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(directory, error)) {
        const std::string name = fs::relative(entry.path(), directory).string();
        const std::string mode = std::to_string(permission_bits(entry.path()));
        entries[name] = mode + (entry.is_regular_file() ? " " + read_file(entry.path()) : " <directory>");
    }
    return entries;
}

// Whether the two key files hold one pair.
bool key_files_match(const fs::path& private_file, const fs::path& public_file) {
    const auto private_key = testing_support::parse_private_key_pem(read_file(private_file));
    const auto public_key = testing_support::parse_public_key_pem(read_file(public_file));
    return private_key && public_key && EVP_PKEY_eq(private_key.get(), public_key.get()) == 1;
}

// HOME in a fresh directory; hooks cleared, scratch mounts undone and HOME restored
// afterwards.
class KeyStoreFaultTest : public testing_support::TemporaryHome {
protected:
    void TearDown() override {
        hooks = {};
        // Newest first: a later mount may sit inside an earlier one.
        for (; !mounts_.empty(); mounts_.pop_back()) ::umount2(mounts_.back().c_str(), MNT_DETACH);
        TemporaryHome::TearDown();
    }

    // Gives this test a mount namespace of its own and a tmpfs as HOME; false (with the
    // test skipped) where mounting is not allowed.
    bool mount_scratch_home() {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            return false;
        }
        if (::mount("zav-faults", home_.c_str(), "tmpfs", 0, "mode=0755,size=1m,nr_inodes=64") != 0) return false;
        mounts_.push_back(home_);
        return true;
    }

    // Shrinks the scratch tmpfs to what it holds now, plus the given room.
    void leave_room(unsigned long pages, unsigned long inodes) {
        struct statvfs usage{};
        ASSERT_EQ(::statvfs(home_.c_str(), &usage), 0);
        const unsigned long used_pages = usage.f_blocks - usage.f_bfree;
        const unsigned long used_inodes = usage.f_files - usage.f_ffree;
        const std::string options = "size=" + std::to_string((used_pages + pages) * usage.f_frsize) +
                                    ",nr_inodes=" + std::to_string(used_inodes + inodes);
        ASSERT_EQ(::mount("zav-faults", home_.c_str(), "tmpfs", MS_REMOUNT, options.c_str()), 0) << options;
    }

    void make_read_only(const fs::path& directory) {
        ASSERT_EQ(::mount(directory.c_str(), directory.c_str(), nullptr, MS_BIND, nullptr), 0);
        mounts_.push_back(directory);
        ASSERT_EQ(::mount(nullptr, directory.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0);
    }

private:
    std::vector<fs::path> mounts_;
};

#define REQUIRE_SCRATCH_MOUNT() \
    if (!mount_scratch_home()) GTEST_SKIP() << "mounting a tmpfs needs root or CAP_SYS_ADMIN here"

TEST_F(KeyStoreFaultTest, AFullFileSystemLeavesTheEarlierPairWhole) {
    REQUIRE_SCRATCH_MOUNT();
    const struct {
        const char* name;
        unsigned long pages;
        unsigned long inodes;
        std::string failure;
    } cases[] = {
        // A new key file takes one page and one inode.
        {"no room for the new private key", 0, 8, "failed to write \"" + private_key_file().string() + "."},
        {"no room for the new public key", 1, 8, "failed to write \"" + public_key_file().string() + "."},
        {"no inode for the new private key", 8, 0, "failed to create a new key file in"},
        {"no inode for the new public key", 8, 1, "failed to create a new key file in"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(::mount("zav-faults", home_.c_str(), "tmpfs", MS_REMOUNT, "size=1m,nr_inodes=64"), 0);
        generate_key_pair_files();
        const auto before = snapshot(home_);
        leave_room(c.pages, c.inodes);

        const std::string diagnostic = fatal_diagnostic_of([] { generate_key_pair_files(); });

        EXPECT_THAT(diagnostic, AllOf(HasSubstr(c.failure), HasSubstr("ENOSPC")));
        EXPECT_EQ(snapshot(home_), before);
    }
}

TEST_F(KeyStoreFaultTest, AReadOnlyKeyDirectoryLeavesTheEarlierPairWholeAndReadable) {
    REQUIRE_SCRATCH_MOUNT();
    generate_key_pair_files();
    const std::string body = public_key_body_from_text(read_file(public_key_file()));
    const auto before = snapshot(home_);
    make_read_only(key_directory());

    const std::string diagnostic = fatal_diagnostic_of([] { generate_key_pair_files(); });

    EXPECT_THAT(diagnostic,
                AllOf(HasSubstr("failed to create a new key file in \"" + key_directory().string() + "\""),
                      HasSubstr("EROFS")));
    EXPECT_EQ(snapshot(home_), before);
    EXPECT_EQ(public_key_body_from_text(read_file(public_key_file())), body);
}

TEST_F(KeyStoreFaultTest, AReadOnlyHomeGetsNoKeyDirectory) {
    REQUIRE_SCRATCH_MOUNT();
    make_read_only(home_);

    const std::string diagnostic = fatal_diagnostic_of([] { generate_key_pair_files(); });

    EXPECT_THAT(diagnostic,
                AllOf(HasSubstr("failed to create the key directory \"" + key_directory().string() + "\""),
                      HasSubstr("EROFS")));
    EXPECT_TRUE(snapshot(home_).empty());
}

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
std::function<void(const char*, const char*)> public_key_rename_fails(const fs::path& directory) {
    auto renames = std::make_shared<int>(0);
    return [renames, directory](const char* from, const char*) {
        if (++*renames == 2) fs::remove(directory / from);
    };
}

TEST_F(KeyStoreFaultTest, AKeyDirectoryRemovedBetweenStepsIsNeitherRecreatedNorWrittenHalfway) {
    const fs::path directory = key_directory();
    const auto remove_directory = [directory] { fs::remove_all(directory); };
    const struct {
        const char* name;
        std::function<void()> arm;
        std::string failure;
    } cases[] = {
        {"right after its existence was checked", [&] { hooks.after_stat = on_call<>(1, remove_directory); },
         "failed to create a new key file in \"" + directory.string() + "\""},
        {"once the new private key is on disk", [&] { hooks.before_fsync = on_call<int>(1, remove_directory); },
         "failed to create a new key file in \"" + directory.string() + "\""},
        {"between the two renames",
         [&] { hooks.before_rename = on_call<const char*, const char*>(2, remove_directory); },
         "failed to replace \"" + public_key_file().string() + "\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        generate_key_pair_files();
        c.arm();

        const std::string diagnostic = fatal_diagnostic_of([] { generate_key_pair_files(); });
        hooks = {};

        EXPECT_THAT(diagnostic, AllOf(HasSubstr(c.failure), HasSubstr("ENOENT")));
        EXPECT_TRUE(snapshot(home_).empty()) << "something was left in or recreated under HOME";
    }
}

TEST_F(KeyStoreFaultTest, AKeyDirectoryMovedAwayWhileANewPairIsWrittenKeepsItsPairWhole) {
    const fs::path moved = home_ / "moved";
    const fs::path directory = key_directory();
    const auto move_directory = [directory, moved] { fs::rename(directory, moved); };
    const struct {
        const char* name;
        std::function<void()> arm;
    } cases[] = {
        {"right after its existence was checked", [&] { hooks.after_stat = on_call<>(1, move_directory); }},
        {"once the new private key is on disk", [&] { hooks.before_fsync = on_call<int>(1, move_directory); }},
        {"once the new public key is on disk", [&] { hooks.before_fsync = on_call<int>(2, move_directory); }},
        {"between the two renames",
         [&] { hooks.before_rename = on_call<const char*, const char*>(2, move_directory); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        generate_key_pair_files();
        const std::string old_private = read_file(private_key_file());
        const std::string old_public = read_file(public_key_file());
        c.arm();

        ::testing::internal::CaptureStderr();
        bool failed = false;
        try {
            generate_key_pair_files();
        } catch (const FatalThreadExit&) {
            failed = true;
        }
        const std::string diagnostic = ::testing::internal::GetCapturedStderr();
        hooks = {};

        // Wherever the directory went, it holds a whole pair, the old or the new one,
        // and nothing else.
        ASSERT_TRUE(fs::is_directory(moved));
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(moved)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"user_private.pem", "user_public.pem"})) << diagnostic;
        const bool old_private_kept = read_file(moved / "user_private.pem") == old_private;
        const bool old_public_kept = read_file(moved / "user_public.pem") == old_public;
        EXPECT_EQ(old_private_kept, old_public_kept) << "the moved directory holds keys of two different pairs";
        EXPECT_EQ(permission_bits(moved / "user_private.pem"), 0600u);
        // A failure is reported as such; a success leaves no key directory at the old place.
        if (failed) {
            EXPECT_THAT(diagnostic, HasSubstr("ENOENT"));
        } else {
            EXPECT_FALSE(old_private_kept) << "succeeded without writing a new pair";
        }
        EXPECT_FALSE(fs::exists(directory) && !fs::is_empty(directory));
        fs::remove_all(moved);
        fs::remove_all(directory);
    }
}

// The new private key, seen at every step of a replacement: when its file is created
// (before its mode is set), once it is written, and before each rename. Whatever the
// umask and whatever mode an earlier key file had, no file that holds it ever grants
// access to group or others, and the files end with 0600 and 0644 less the umask.
TEST_F(KeyStoreFaultTest, APrivateKeyIsNeverReadableByOthersAtAnyMoment) {
    const fs::path directory = key_directory();
    struct Seen {
        std::string name;
        mode_t mode;
        std::string content;
    };
    std::vector<Seen> seen;
    const auto look = [&] {
        for (const auto& entry : fs::directory_iterator(directory)) {
            seen.push_back({entry.path().filename(), permission_bits(entry.path()), read_file(entry.path())});
        }
    };
    std::size_t created_private_files = 0;

    for (mode_t umask_value : {0000, 0022, 0077, 0277}) {
        SCOPED_TRACE("umask " + std::to_string(umask_value));
        fs::create_directories(directory);
        // An earlier pair with wide modes, as a copy from elsewhere might have.
        std::ofstream(private_key_file()) << "-----BEGIN PRIVATE KEY-----\r\nold\r\n-----END PRIVATE KEY-----\r\n";
        std::ofstream(public_key_file()) << "-----BEGIN PUBLIC KEY-----\r\nold\r\n-----END PUBLIC KEY-----\r\n";
        fs::permissions(private_key_file(), fs::perms(0644));
        fs::permissions(public_key_file(), fs::perms(0666));
        seen.clear();
        hooks.before_fchmod = [&](int fd) {
            struct stat status{};
            ASSERT_EQ(::fstat(fd, &status), 0);
            EXPECT_EQ(status.st_mode & 077, 0u) << "a new private key file was created readable by others";
            ++created_private_files;
            look();
        };
        hooks.before_fsync = [&](int) { look(); };
        hooks.before_rename = [&](const char*, const char*) { look(); };

        const mode_t saved_umask = ::umask(umask_value);
        generate_key_pair_files();
        ::umask(saved_umask);
        hooks = {};

        const std::string new_private = read_file(private_key_file());
        ASSERT_THAT(new_private, HasSubstr("-----BEGIN PRIVATE KEY-----"));
        std::size_t sightings = 0;
        for (const Seen& s : seen) {
            if (s.content != new_private) continue;
            ++sightings;
            EXPECT_EQ(s.mode & 077, 0u) << s.name << " held the new private key with mode " << s.mode;
        }
        // Written (fsync of both new files) and before both renames.
        EXPECT_GE(sightings, 4u);
        EXPECT_EQ(permission_bits(private_key_file()), 0600u);
        EXPECT_EQ(permission_bits(public_key_file()), 0644u & ~umask_value);
        fs::remove_all(directory);
    }
    EXPECT_EQ(created_private_files, 4u);
}

TEST_F(KeyStoreFaultTest, AFailedPublicKeyRenamePutsThePreviousPrivateKeyBack) {
    const fs::path directory = key_directory();
    const struct {
        const char* name;
        bool previous_private_key;
    } cases[] = {
        {"a previous pair", true},
        {"a previous public key alone", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        generate_key_pair_files();
        if (!c.previous_private_key) fs::remove(private_key_file());
        const auto before = snapshot(home_);
        hooks.before_rename = public_key_rename_fails(directory);

        const std::string diagnostic = fatal_diagnostic_of([] { generate_key_pair_files(); });
        hooks = {};

        EXPECT_THAT(diagnostic, AllOf(HasSubstr("failed to replace \"" + public_key_file().string() + "\""),
                                      HasSubstr("ENOENT")));
        EXPECT_EQ(snapshot(home_), before) << "the previous pair is not whole, or something was left behind";
        fs::remove_all(directory);
    }
}

// On a file system whose modes come from its mount options (exFAT, FAT), setting the
// private key file's mode succeeds and changes nothing. Where that leaves group or others
// any access, no key goes into the file: one fatal line names the directory and why, and
// the earlier pair stays whole. A mount for its owner only still gets its keys.
TEST_F(KeyStoreFaultTest, AFileSystemThatDoesNotKeepModesGetsNoPrivateKeyOthersCouldReach) {
    const struct {
        mode_t mount_mode;
        const char* shown;
        bool refused;
    } cases[] = {
        {0755, "0755", true}, {0777, "0777", true}, {0740, "0740", true},
        {0704, "0704", true}, {0710, "0710", true}, {0700, "0700", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("mount mode ") + c.shown);
        generate_key_pair_files();
        const auto before = snapshot(home_);
        hooks.mount_mode = c.mount_mode;

        if (c.refused) {
            const std::string diagnostic = fatal_diagnostic_of([] { generate_key_pair_files(); });
            hooks = {};

            EXPECT_THAT(diagnostic, AllOf(HasSubstr("refused to write a private key into the key directory \"" +
                                                    key_directory().string() + "\""),
                                          HasSubstr("its file system does not keep file modes"),
                                          HasSubstr(std::string("has mode ") + c.shown)));
            EXPECT_EQ(snapshot(home_), before) << "the earlier pair is not whole, or something was left behind";
        } else {
            const std::string body = generate_key_pair_files();
            hooks = {};

            EXPECT_EQ(permission_bits(private_key_file()), c.mount_mode);
            EXPECT_TRUE(key_files_match(private_key_file(), public_key_file()));
            EXPECT_EQ(body, public_key_body_from_text(read_file(public_key_file())));
        }
        fs::remove_all(key_directory());
    }
}

// Runs `body` in a child process and expects it to be killed (by a hook raising SIGKILL).
void run_until_killed(const std::function<void()>& body) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        body();
        ::_exit(0);  // not reached when the kill point is
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
}

// A replacement cut short between its two renames (the process killed, or the machine
// losing power) leaves the new private key beside the previous public key. The next
// replacement first makes the pair whole again, from the files the cut-short one left:
// so the files on disk are one pair even when that next replacement gets no further.
TEST_F(KeyStoreFaultTest, AReplacementCutShortBetweenItsRenamesIsCompletedOrUndoneByTheNext) {
    const fs::path directory = key_directory();
    const struct {
        const char* name;
        bool previous_private_key;
        bool new_public_key_cut_short;  // left half written, as a power loss might
    } cases[] = {
        {"a previous pair", true, false},
        {"a previous public key alone", false, false},
        {"a previous pair, the new public key cut short", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        generate_key_pair_files();
        if (!c.previous_private_key) fs::remove(private_key_file());
        const std::string old_private = read_file(private_key_file());
        const std::string old_public = read_file(public_key_file());

        run_until_killed([] {
            hooks.before_rename = on_call<const char*, const char*>(2, [] { ::raise(SIGKILL); });
            generate_key_pair_files();
        });
        const std::string cut_private = read_file(private_key_file());
        ASSERT_NE(cut_private, old_private) << "the kill came before the private key's rename";
        ASSERT_FALSE(key_files_match(private_key_file(), public_key_file())) << "the kill left one pair";
        if (c.new_public_key_cut_short) {
            for (const auto& entry : fs::directory_iterator(directory)) {
                if (entry.path().filename().string().starts_with("user_public.pem.")) {
                    fs::resize_file(entry.path(), fs::file_size(entry.path()) / 2);
                }
            }
        }

        // The next replacement, killed before it writes a key of its own.
        run_until_killed([] {
            hooks.before_fchmod = on_call<int>(1, [] { ::raise(SIGKILL); });
            generate_key_pair_files();
        });

        EXPECT_TRUE(key_files_match(private_key_file(), public_key_file())) << "the files hold keys of two pairs";
        const std::string settled_private = read_file(private_key_file());
        EXPECT_TRUE(settled_private == cut_private || settled_private == old_private);
        if (c.new_public_key_cut_short) {
            EXPECT_EQ(settled_private, old_private);
            EXPECT_EQ(read_file(public_key_file()), old_public);
        }
        EXPECT_EQ(permission_bits(private_key_file()), 0600u);

        // A replacement that runs through leaves its own pair and nothing else.
        const std::string body = generate_key_pair_files();
        EXPECT_TRUE(key_files_match(private_key_file(), public_key_file()));
        EXPECT_EQ(body, public_key_body_from_text(read_file(public_key_file())));
        EXPECT_EQ(snapshot(directory).size(), 2u);
        fs::remove_all(directory);
    }
}

ino_t inode_of(const fs::path& path) {
    struct stat status{};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_ino;
}

// Each directory the store creates, the key directory above all, is flushed to disk in
// its parent before a key file is written: else a power loss could take the directory
// away again, with the key files flushed into it.
TEST_F(KeyStoreFaultTest, EachNewDirectoryIsFlushedInItsParentBeforeAKeyIsWritten) {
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

// Names a user might give files of their own beside the keys; only the store's own
// pattern, "<key file name>.<12 lower-case hex digits>.tmp", is ever removed.
const char* const LOOKALIKE_NAMES[] = {
    "user_private.pem.tmp",
    "user_private.pem.0123456789AB.tmp",
    "user_public.pem.0123456789a.tmp",
    "user_public.pem.0123456789ab.tmp.keep",
    "notes.0123456789ab.tmp",
};

TEST_F(KeyStoreFaultTest, AReplacementKilledHalfWayLeavesOnlyWhatTheNextOneRemoves) {
    const fs::path directory = key_directory();
    const struct {
        const char* name;
        std::function<void()> arm;
    } kill_points[] = {
        {"once the new private key is on disk",
         [] { hooks.before_fsync = on_call<int>(1, [] { ::raise(SIGKILL); }); }},
        {"once the new public key is on disk",
         [] { hooks.before_fsync = on_call<int>(2, [] { ::raise(SIGKILL); }); }},
        {"between the two renames",
         [] { hooks.before_rename = on_call<const char*, const char*>(2, [] { ::raise(SIGKILL); }); }},
    };
    for (const auto& point : kill_points) {
        SCOPED_TRACE(point.name);
        generate_key_pair_files();
        for (const char* name : LOOKALIKE_NAMES) std::ofstream(directory / name) << "the user's own";

        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            point.arm();
            generate_key_pair_files();
            ::_exit(0);  // not reached when the kill point is
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
        const std::size_t entries_after_kill = snapshot(directory).size();
        EXPECT_GT(entries_after_kill, 2u + std::size(LOOKALIKE_NAMES)) << "the killed run left nothing behind";

        generate_key_pair_files();

        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename());
        std::vector<std::string> expected(std::begin(LOOKALIKE_NAMES), std::end(LOOKALIKE_NAMES));
        expected.insert(expected.end(), {"user_private.pem", "user_public.pem"});
        std::sort(names.begin(), names.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected);
        const auto private_key = testing_support::parse_private_key_pem(read_file(private_key_file()));
        const auto public_key = testing_support::parse_public_key_pem(read_file(public_key_file()));
        ASSERT_TRUE(private_key && public_key);
        EXPECT_EQ(EVP_PKEY_eq(private_key.get(), public_key.get()), 1) << "the files hold keys of two pairs";
        fs::remove_all(directory);
    }
}

// The temporary names in the key directory, with mode and content.
std::map<std::string, std::string> temporary_files(const fs::path& directory) {
    std::map<std::string, std::string> files;
    for (const auto& [name, entry] : snapshot(directory)) {
        if (name.ends_with(".tmp")) files[name] = entry;
    }
    return files;
}

// On a file system that refuses hard links (exFAT, FAT, many network and FUSE mounts; or
// the kernel refusing a link to another user's file), the previous private key is kept
// as a copy instead, with the link's rules: it is there, 0600, before the new key takes
// the name; it goes once the pair is in place; and it is put back should the public
// key's rename fail.
TEST_F(KeyStoreFaultTest, WhereHardLinksAreRefusedThePreviousPrivateKeyIsKeptAsACopy) {
    const fs::path directory = key_directory();
    const struct {
        const char* name;
        int error_number;
    } refusals[] = {
        {"EPERM", EPERM}, {"EOPNOTSUPP", EOPNOTSUPP}, {"ENOTSUP", ENOTSUP}, {"EMLINK", EMLINK}, {"ENOSYS", ENOSYS},
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        generate_key_pair_files();
        const std::string old_private = read_file(private_key_file());
        int links_tried = 0;
        hooks.link_error = [&] {
            ++links_tried;
            return refusal.error_number;
        };

        // A replacement that succeeds: the copy is seen before the first rename.
        std::map<std::string, std::string> kept_before_rename;
        hooks.before_rename =
            on_call<const char*, const char*>(1, [&] { kept_before_rename = temporary_files(directory); });
        const std::string body = generate_key_pair_files();
        hooks.before_rename = {};

        EXPECT_EQ(links_tried, 1);
        EXPECT_THAT(kept_before_rename,
                    ::testing::Contains(::testing::Pair(::testing::_, std::to_string(0600) + " " + old_private)));
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"user_private.pem", "user_public.pem"}));
        EXPECT_NE(read_file(private_key_file()), old_private);
        EXPECT_EQ(permission_bits(private_key_file()), 0600u);
        const auto private_key = testing_support::parse_private_key_pem(read_file(private_key_file()));
        const auto public_key = testing_support::parse_public_key_pem(read_file(public_key_file()));
        ASSERT_TRUE(private_key && public_key);
        EXPECT_EQ(EVP_PKEY_eq(private_key.get(), public_key.get()), 1) << "the files hold keys of two pairs";
        EXPECT_EQ(body, public_key_body_from_text(read_file(public_key_file())));

        // A replacement whose public key's rename fails: the copy goes back in place.
        const auto before = snapshot(home_);
        hooks.before_rename = public_key_rename_fails(directory);
        const std::string diagnostic = fatal_diagnostic_of([] { generate_key_pair_files(); });
        hooks = {};

        EXPECT_THAT(diagnostic, HasSubstr("failed to replace \"" + public_key_file().string() + "\""));
        EXPECT_EQ(snapshot(home_), before) << "the previous pair is not whole, or something was left behind";
        fs::remove_all(directory);
    }
}

// A link that a signal interrupts is tried again, as on a network file system, and the
// replacement goes on as usual.
TEST_F(KeyStoreFaultTest, AnInterruptedLinkIsTriedAgain) {
    generate_key_pair_files();
    int links_tried = 0;
    hooks.link_error = [&] { return ++links_tried == 1 ? EINTR : 0; };

    const std::string body = generate_key_pair_files();
    hooks = {};

    EXPECT_EQ(links_tried, 2);
    EXPECT_EQ(body, public_key_body_from_text(read_file(public_key_file())));
    EXPECT_EQ(snapshot(key_directory()).size(), 2u);
}

// The body handed back is the one written into the directory the pair went to, read
// through that directory's descriptor: a directory put in its place by path just before
// the read does not get to supply it.
TEST_F(KeyStoreFaultTest, TheNewBodyIsReadBackFromTheDirectoryThePairWentTo) {
    const fs::path directory = key_directory();
    const fs::path moved = home_ / "moved";
    generate_key_pair_files();
    const std::string planted_public = read_file(public_key_file());
    // The third flush is the key directory's own, after both renames.
    hooks.before_fsync = on_call<int>(3, [&] {
        fs::rename(directory, moved);
        fs::create_directory(directory);
        testing_support::write_file(directory / "user_public.pem", planted_public);
    });

    const std::string body = generate_key_pair_files();
    hooks = {};

    EXPECT_EQ(body, public_key_body_from_text(read_file(moved / "user_public.pem")));
    EXPECT_NE(read_file(moved / "user_public.pem"), planted_public);
}

}  // namespace
}  // namespace zav
