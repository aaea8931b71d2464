// Replacing the two key files (keys/key_file_writer.h), through the key pair store, when
// the file system lets it down: each failure is one clear fatal diagnostic and leaves the
// earlier pair whole with no new file behind (one table, below, which also holds the key
// directory's refusals of keys/key_directory_trust.h); a key directory removed or moved
// in the middle gets no half-written pair; at no moment is a private key readable by anyone
// but its owner; a replacement killed half-way leaves temporary files, or a pair cut short,
// that the next one settles; and where hard links are refused, the previous private key is
// kept as a copy. The faults come from fault_injection.h.
#include "keys/key_file_writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "common/fatal.h"
#include "keys/key_store.h"
#include "keys/public_key_reader.h"
#include "tests/keys/fault_injection.h"
#include "tests/support/fatal_capture.h"
#include "tests/support/openssl_parsing.h"
#include "tests/support/temporary_home.h"

namespace zav {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::HasSubstr;

using testing_support::fatal_diagnostic_of;
using testing_support::hooks;
using testing_support::key_files_match;
using testing_support::on_call;
using testing_support::permission_bits;
using testing_support::public_key_rename_fails;
using testing_support::read_file;
using testing_support::run_until_killed;
using testing_support::ScopedFileSizeLimit;
using testing_support::snapshot;

class KeyFileWriterTest : public testing_support::KeyFaultTest {};

// What the key directory holds before the replacement that fails.
enum class Earlier : std::uint8_t { pair, public_key_alone, nothing };

// What a row needs of the machine; it is skipped elsewhere.
enum class Needs : std::uint8_t { nothing, scratch_home, not_root, giving_files_away };

// One way for a replacement to fail, a row of the table. `inject` sets the failure up once
// the earlier state is written, before everything under HOME is recorded to be compared
// afterwards; what it returns lives until the failure has been seen. The fatal line holds
// each of `diagnostic`, in which "{directory}", "{private}" and "{public}" stand for the
// key directory and the key files. On the GUI thread a fatal error ends the process
// without unwinding, so that row's `inject` and replacement run in a child process, and
// the undoing is seen from outside.
struct FailurePoint {
    std::string name;
    std::function<std::shared_ptr<void>(testing_support::KeyFaultTest&)> inject;
    std::vector<std::string> diagnostic;
    Earlier earlier = Earlier::pair;
    Needs needs = Needs::nothing;
    bool on_gui_thread = false;
};

void PrintTo(const FailurePoint& point, std::ostream* out) { *out << point.name; }

std::shared_ptr<void> nothing_to_undo() { return nullptr; }

std::vector<FailurePoint> failure_points() {
    using Fixture = testing_support::KeyFaultTest;
    std::vector<FailurePoint> points;

    // The key directory is not the user's own: another user could swap or read the keys.
    // Nothing is written into it, whether or not it holds a pair.
    const struct {
        const char* name;
        mode_t mode;
        uid_t owner;  // 0: the test's own user
        const char* reason;
    } distrusted[] = {
        {"WritableByItsGroup", 0770, 0, "writable by its group (mode 0770)"},
        {"WritableByItsGroupAlone", 0720, 0, "writable by its group (mode 0720)"},
        {"WritableByOthers", 0757, 0, "writable by others (mode 0757)"},
        {"WritableByAllSticky", 01777, 0, "writable by others (mode 1777)"},
        {"OwnedByAnotherUser", 0700, 4242, "owned by user id 4242, not by user id "},
    };
    for (const auto& d : distrusted) {
        for (const Earlier earlier : {Earlier::nothing, Earlier::pair}) {
            points.push_back({
                .name = std::string("KeyDirectory") + d.name + (earlier == Earlier::pair ? "WithAPair" : "Empty"),
                .inject =
                    [mode = d.mode, owner = d.owner](Fixture& test) {
                        EXPECT_EQ(::chmod(test.key_directory().c_str(), mode), 0);
                        if (owner != 0) {
                            EXPECT_EQ(::chown(test.key_directory().c_str(), owner, static_cast<gid_t>(-1)), 0);
                        }
                        return nothing_to_undo();
                    },
                .diagnostic = {"refused to write keys into the key directory \"{directory}\"", d.reason},
                .earlier = earlier,
                .needs = d.owner != 0 ? Needs::giving_files_away : Needs::nothing,
            });
        }
    }

    // The new private key's file cannot be made.
    points.push_back({
        .name = "KeyDirectoryReadOnly",
        .inject =
            [](Fixture& test) {
                test.make_read_only(test.key_directory());
                return nothing_to_undo();
            },
        .diagnostic = {"failed to create a new key file in \"{directory}\"", "EROFS"},
        .needs = Needs::scratch_home,
    });
    // Root writes into a read-only directory regardless of its mode.
    points.push_back({
        .name = "KeyDirectoryWithoutWritePermission",
        .inject =
            [](Fixture& test) {
                EXPECT_EQ(::chmod(test.key_directory().c_str(), 0500), 0);
                return nothing_to_undo();
            },
        .diagnostic = {"failed to create a new key file in", "EACCES"},
        .needs = Needs::not_root,
    });
    // A new key file takes one page and one inode of the scratch file system.
    const struct {
        const char* name;
        unsigned long pages;
        unsigned long inodes;
        const char* failure;
    } full[] = {
        {"NoInodeForTheNewPrivateKey", 8, 0, "failed to create a new key file in"},
        {"NoRoomForTheNewPrivateKey", 0, 8, "failed to write \"{private}."},
        {"NoInodeForTheNewPublicKey", 8, 1, "failed to create a new key file in"},
        {"NoRoomForTheNewPublicKey", 1, 8, "failed to write \"{public}."},
    };
    for (const auto& f : full) {
        points.push_back({
            .name = f.name,
            .inject =
                [pages = f.pages, inodes = f.inodes](Fixture& test) {
                    test.leave_room(pages, inodes);
                    return nothing_to_undo();
                },
            .diagnostic = {f.failure, "ENOSPC"},
            .needs = Needs::scratch_home,
        });
    }

    // The new private key's text is longer than this; the public one (278 bytes) is not.
    const auto file_size_limit = [](Fixture&) -> std::shared_ptr<void> {
        return std::make_shared<ScopedFileSizeLimit>(512);
    };
    points.push_back({
        .name = "NewPrivateKeyPastTheFileSizeLimit",
        .inject = file_size_limit,
        .diagnostic = {"failed to write \"{private}", "EFBIG"},
    });
    points.push_back({
        .name = "NewPrivateKeyPastTheFileSizeLimitOnTheGuiThread",
        .inject = file_size_limit,
        .diagnostic = {"failed to write \"{private}", "EFBIG"},
        .on_gui_thread = true,
    });

    // A file system whose modes come from its mount options (exFAT, FAT): setting the new
    // private key file's mode succeeds and changes nothing. Where that leaves group or
    // others any access, no key goes into the file.
    for (const char* mode : {"0755", "0777", "0740", "0704", "0710"}) {
        points.push_back({
            .name = std::string("FileSystemKeepsMode") + mode,
            .inject =
                [mount_mode = static_cast<mode_t>(std::strtoul(mode, nullptr, 8))](Fixture&) {
                    hooks.mount_mode = mount_mode;
                    return nothing_to_undo();
                },
            .diagnostic = {"refused to write a private key into the key directory \"{directory}\"",
                           "its file system does not keep file modes", std::string("has mode ") + mode},
        });
    }

    // A directory can be neither linked nor copied to a second name for putting it back.
    points.push_back({
        .name = "DirectoryInPlaceOfThePrivateKey",
        .inject =
            [](Fixture& test) {
                fs::remove(test.private_key_file());
                fs::create_directory(test.private_key_file());
                testing_support::write_file(test.private_key_file() / "kept", "content");
                return nothing_to_undo();
            },
        .diagnostic = {"failed to keep the previous \"{private}\"", "not a regular file"},
    });

    // The public key's rename fails after the private key's succeeded: the previous private
    // key goes back (or, where there was none, the new one goes), whether it was kept as a
    // link or, where hard links are refused, as a copy.
    const auto public_key_rename_failure = [](Fixture& test) {
        hooks.before_rename = public_key_rename_fails(test.key_directory());
        return nothing_to_undo();
    };
    points.push_back({
        .name = "PublicKeyRenameFails",
        .inject = public_key_rename_failure,
        .diagnostic = {"failed to replace \"{public}\"", "ENOENT"},
    });
    points.push_back({
        .name = "PublicKeyRenameFailsWithoutAPreviousPrivateKey",
        .inject = public_key_rename_failure,
        .diagnostic = {"failed to replace \"{public}\"", "ENOENT"},
        .earlier = Earlier::public_key_alone,
    });
    const struct {
        const char* name;
        int error_number;
    } link_refusals[] = {
        {"EPERM", EPERM}, {"EOPNOTSUPP", EOPNOTSUPP}, {"ENOTSUP", ENOTSUP}, {"EMLINK", EMLINK}, {"ENOSYS", ENOSYS},
    };
    for (const auto& refusal : link_refusals) {
        points.push_back({
            .name = std::string("PublicKeyRenameFailsWhereLinksAreRefusedWith") + refusal.name,
            .inject =
                [error_number = refusal.error_number, public_key_rename_failure](Fixture& test) {
                    hooks.link_error = [error_number] { return error_number; };
                    return public_key_rename_failure(test);
                },
            .diagnostic = {"failed to replace \"{public}\"", "ENOENT"},
        });
    }
    return points;
}

class KeyFileWriterFailure : public testing_support::KeyFaultTest,
                             public ::testing::WithParamInterface<FailurePoint> {
protected:
    // Why this machine cannot run the row, or nothing.
    std::optional<std::string> unmet_need(Needs needs) {
        switch (needs) {
        case Needs::nothing:
            return std::nullopt;
        case Needs::scratch_home:
            if (mount_scratch_home()) return std::nullopt;
            return "mounting a tmpfs needs root or CAP_SYS_ADMIN here";
        case Needs::not_root:
            if (::geteuid() != 0) return std::nullopt;
            return "root writes into a read-only directory regardless of its mode; other rows cover root";
        case Needs::giving_files_away: {
            const fs::path probe = home() / "probe";
            testing_support::write_file(probe, "");
            const bool given = ::chown(probe.c_str(), 4242, static_cast<gid_t>(-1)) == 0;
            fs::remove(probe);
            if (given) return std::nullopt;
            return "giving a directory to another user needs root";
        }
        }
        return "unknown need";
    }

    std::string with_paths(std::string text) const {
        const std::pair<std::string, std::string> names[] = {
            {"{directory}", key_directory().string()},
            {"{private}", private_key_file().string()},
            {"{public}", public_key_file().string()},
        };
        for (const auto& [name, path] : names) {
            for (std::size_t at = text.find(name); at != std::string::npos;
                 at = text.find(name, at + path.size())) {
                text.replace(at, name.size(), path);
            }
        }
        return text;
    }
};

TEST_P(KeyFileWriterFailure, LeavesTheEarlierPairWholeAndNoNewFile) {
    const FailurePoint& point = GetParam();
    if (const std::optional<std::string> unmet = unmet_need(point.needs)) GTEST_SKIP() << *unmet;
    switch (point.earlier) {
    case Earlier::pair:
        generate_key_pair_files();
        break;
    case Earlier::public_key_alone:
        generate_key_pair_files();
        fs::remove(private_key_file());
        break;
    case Earlier::nothing:
        fs::create_directories(key_directory());
        break;
    }
    std::vector<::testing::Matcher<const std::string&>> expected;
    for (const std::string& fragment : point.diagnostic) expected.push_back(HasSubstr(with_paths(fragment)));

    if (point.on_gui_thread) {
        const auto before = snapshot(home());
        expected.push_back(::testing::StartsWith("zav-admin: thread 'main' failed at "));
        EXPECT_EXIT(
            {
                mark_gui_thread();
                const std::shared_ptr<void> injected = point.inject(*this);
                generate_key_pair_files();
            },
            testing::ExitedWithCode(FATAL_EXIT_STATUS),
            ::testing::Matcher<const std::string&>(::testing::AllOfArray(expected)));
        EXPECT_EQ(snapshot(home()), before) << "the earlier pair is not whole, or something was left behind";
        return;
    }

    std::shared_ptr<void> injected = point.inject(*this);
    const auto before = snapshot(home());

    const std::string diagnostic = fatal_diagnostic_of([] { generate_key_pair_files(); });
    hooks = {};

    EXPECT_THAT(diagnostic, ::testing::AllOfArray(expected));
    EXPECT_EQ(snapshot(home()), before) << "the earlier pair is not whole, or something was left behind";
}

INSTANTIATE_TEST_SUITE_P(Table, KeyFileWriterFailure, ::testing::ValuesIn(failure_points()),
                         [](const ::testing::TestParamInfo<FailurePoint>& info) { return info.param.name; });

TEST_F(KeyFileWriterTest, AKeyDirectoryRemovedBetweenStepsIsNeitherRecreatedNorWrittenHalfway) {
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

TEST_F(KeyFileWriterTest, AKeyDirectoryMovedAwayWhileANewPairIsWrittenKeepsItsPairWhole) {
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

// Every file that holds a private key, the new one or the previous one kept aside, seen at
// every step of a replacement: when a private key file is created (before its mode is
// set), once each is written, before each rename, and at the end. Whatever the umask, and
// whether the previous key is kept as a link or as a copy, none ever grants access to
// group or others, and the files end with 0600 and 0644 less the umask.
TEST_F(KeyFileWriterTest, APrivateKeyIsNeverReadableByOthersAtAnyMoment) {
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
    // The previous private key is kept under a temporary name while the new one takes its
    // place: as a hard link, or as a copy where the file system refuses links.
    const struct {
        const char* name;
        int link_error;
    } ways_of_keeping[] = {{"kept as a link", 0}, {"kept as a copy", EPERM}};

    for (const auto& way : ways_of_keeping) {
        for (mode_t umask_value : {0000, 0022, 0077, 0277}) {
            SCOPED_TRACE(std::string(way.name) + ", umask " + std::to_string(umask_value));
            generate_key_pair_files();
            const std::string previous_private = read_file(private_key_file());
            seen.clear();
            std::size_t created_private_files = 0;
            hooks.link_error = [&] { return way.link_error; };
            hooks.before_fchmod = [&](int fd) {
                struct stat status{};
                ASSERT_EQ(::fstat(fd, &status), 0);
                EXPECT_EQ(status.st_mode & 077, 0u) << "a private key file was created readable by others";
                ++created_private_files;
                look();
            };
            hooks.before_fsync = [&](int) { look(); };
            hooks.before_rename = [&](const char*, const char*) { look(); };

            const mode_t saved_umask = ::umask(umask_value);
            generate_key_pair_files();
            ::umask(saved_umask);
            hooks = {};
            look();

            const std::string new_private = read_file(private_key_file());
            ASSERT_THAT(new_private, HasSubstr("-----BEGIN PRIVATE KEY-----"));
            std::size_t new_sightings = 0;
            std::size_t kept_sightings = 0;
            for (const Seen& s : seen) {
                if (s.content.find("PRIVATE KEY") == std::string::npos) continue;
                EXPECT_EQ(s.mode & 077, 0u) << s.name << " held a private key with mode " << s.mode;
                if (s.content == new_private) ++new_sightings;
                if (s.content == previous_private && s.name != "user_private.pem") ++kept_sightings;
            }
            // Written (fsync of both new files) and before both renames.
            EXPECT_GE(new_sightings, 4u);
            EXPECT_GE(kept_sightings, 1u) << "the previous private key was never seen kept";
            // The new private key's file, and the copy's where there is one.
            EXPECT_EQ(created_private_files, way.link_error == 0 ? 1u : 2u);
            EXPECT_EQ(permission_bits(private_key_file()), 0600u);
            EXPECT_EQ(permission_bits(public_key_file()), 0644u & ~umask_value);
            fs::remove_all(directory);
        }
    }
}

// A replacement cut short between its two renames (the process killed, or the machine
// losing power) leaves the new private key beside the previous public key. The next
// replacement first makes the pair whole again, from the files the cut-short one left:
// so the files on disk are one pair even when that next replacement gets no further.
TEST_F(KeyFileWriterTest, AReplacementCutShortBetweenItsRenamesIsCompletedOrUndoneByTheNext) {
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

// Names a user might give files of their own beside the keys; only the store's own
// pattern, "<key file name>.<12 lower-case hex digits>.tmp", is ever removed.
const char* const LOOKALIKE_NAMES[] = {
    "user_private.pem.tmp",
    "user_private.pem.0123456789AB.tmp",
    "user_public.pem.0123456789a.tmp",
    "user_public.pem.0123456789ab.tmp.keep",
    "notes.0123456789ab.tmp",
};

TEST_F(KeyFileWriterTest, AReplacementKilledHalfWayLeavesOnlyWhatTheNextOneRemoves) {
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
// the name; and it goes once the pair is in place. (That it is put back should the public
// key's rename fail is the failure table's, rows PublicKeyRenameFailsWhereLinksAreRefused...)
TEST_F(KeyFileWriterTest, WhereHardLinksAreRefusedThePreviousPrivateKeyIsKeptAsACopy) {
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
        hooks = {};
        fs::remove_all(directory);
    }
}

// A link that a signal interrupts is tried again, as on a network file system, and the
// replacement goes on as usual.
TEST_F(KeyFileWriterTest, AnInterruptedLinkIsTriedAgain) {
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
TEST_F(KeyFileWriterTest, TheNewBodyIsReadBackFromTheDirectoryThePairWentTo) {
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

// On a file system whose modes come from its mount options, a mount for its owner only
// (mode 0700) still gets its keys; every wider mode is refused (the failure table's rows
// FileSystemKeepsMode...).
TEST_F(KeyFileWriterTest, AFileSystemThatKeepsModesForItsOwnerOnlyGetsItsKeys) {
    generate_key_pair_files();
    hooks.mount_mode = 0700;

    const std::string body = generate_key_pair_files();
    hooks = {};

    EXPECT_EQ(permission_bits(private_key_file()), 0700u);
    EXPECT_TRUE(key_files_match(private_key_file(), public_key_file()));
    EXPECT_EQ(body, public_key_body_from_text(read_file(public_key_file())));
}

}  // namespace
}  // namespace zav
