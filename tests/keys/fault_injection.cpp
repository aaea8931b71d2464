#include "tests/keys/fault_injection.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "tests/support/openssl_parsing.h"

namespace zav::testing_support {

SystemCallHooks hooks;

namespace {

thread_local bool in_hook = false;

template <class Hook, class... Arguments>
void run_hook(const Hook& hook, Arguments... arguments) {
    if (!hook || in_hook) return;
    in_hook = true;
    hook(arguments...);
    in_hook = false;
}

}  // namespace

}  // namespace zav::testing_support

// ---- The wrapped system calls (LINKER:--wrap in tests/keys/CMakeLists.txt) --------------

extern "C" {
int __real_stat(const char* path, struct stat* status);
int __real_fchmod(int fd, mode_t mode);
int __real_fsync(int fd);
int __real_renameat(int from_directory, const char* from, int to_directory, const char* to);
int __real_linkat(int from_directory, const char* from, int to_directory, const char* to, int flags);

int __wrap_stat(const char* path, struct stat* status) {
    using namespace zav::testing_support;
    const int result = __real_stat(path, status);
    run_hook(hooks.after_stat);
    return result;
}
int __wrap_fchmod(int fd, mode_t mode) {
    using namespace zav::testing_support;
    run_hook(hooks.before_fchmod, fd);
    return __real_fchmod(fd, hooks.mount_mode != 0 ? hooks.mount_mode : mode);
}
int __wrap_fsync(int fd) {
    using namespace zav::testing_support;
    run_hook(hooks.before_fsync, fd);
    return __real_fsync(fd);
}
int __wrap_renameat(int from_directory, const char* from, int to_directory, const char* to) {
    using namespace zav::testing_support;
    run_hook(hooks.before_rename, from, to);
    return __real_renameat(from_directory, from, to_directory, to);
}
int __wrap_linkat(int from_directory, const char* from, int to_directory, const char* to, int flags) {
    using namespace zav::testing_support;
    if (hooks.link_error && !in_hook) {
        if (const int error_number = hooks.link_error()) {
            errno = error_number;
            return -1;
        }
    }
    return __real_linkat(from_directory, from, to_directory, to, flags);
}
}

namespace zav::testing_support {

namespace fs = std::filesystem;

std::function<void(const char*, const char*)> public_key_rename_fails(const fs::path& directory) {
    auto renames = std::make_shared<int>(0);
    return [renames, directory](const char* from, const char*) {
        if (++*renames == 2) fs::remove(directory / from);
    };
}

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

bool key_files_match(const fs::path& private_file, const fs::path& public_file) {
    const auto private_key = parse_private_key_pem(read_file(private_file));
    const auto public_key = parse_public_key_pem(read_file(public_file));
    return private_key && public_key && EVP_PKEY_eq(private_key.get(), public_key.get()) == 1;
}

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

ScopedFileSizeLimit::ScopedFileSizeLimit(rlim_t bytes) {
    EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &saved_), 0);
    saved_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = saved_;
    lowered.rlim_cur = bytes;
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &lowered), 0);
}

ScopedFileSizeLimit::~ScopedFileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, saved_handler_);
}

void KeyFaultTest::TearDown() {
    hooks = {};
    // Newest first: a later mount may sit inside an earlier one.
    for (; !mounts_.empty(); mounts_.pop_back()) ::umount2(mounts_.back().c_str(), MNT_DETACH);
    TemporaryHome::TearDown();
}

bool KeyFaultTest::mount_scratch_home() {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return false;
    }
    if (::mount("zav-faults", home_.c_str(), "tmpfs", 0, "mode=0755,size=1m,nr_inodes=64") != 0) return false;
    mounts_.push_back(home_);
    return true;
}

void KeyFaultTest::leave_room(unsigned long pages, unsigned long inodes) {
    struct statvfs usage{};
    ASSERT_EQ(::statvfs(home_.c_str(), &usage), 0);
    const unsigned long used_pages = usage.f_blocks - usage.f_bfree;
    const unsigned long used_inodes = usage.f_files - usage.f_ffree;
    const std::string options = "size=" + std::to_string((used_pages + pages) * usage.f_frsize) +
                                ",nr_inodes=" + std::to_string(used_inodes + inodes);
    ASSERT_EQ(::mount("zav-faults", home_.c_str(), "tmpfs", MS_REMOUNT, options.c_str()), 0) << options;
}

void KeyFaultTest::make_read_only(const fs::path& directory) {
    ASSERT_EQ(::mount(directory.c_str(), directory.c_str(), nullptr, MS_BIND, nullptr), 0);
    mounts_.push_back(directory);
    ASSERT_EQ(::mount(nullptr, directory.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0);
}

}  // namespace zav::testing_support
