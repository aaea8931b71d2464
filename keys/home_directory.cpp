#include "keys/home_directory.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <vector>

#include "common/error_description.h"
#include "common/fatal.h"

namespace zav {
namespace {

constexpr std::size_t FALLBACK_PASSWORD_BUFFER_SIZE = 512;
constexpr mode_t KEY_DIRECTORY_MODE = 0700;

// Why "HOME" cannot name the home directory ("is not set", "is empty", ...), or nothing
// when it can: only an absolute path can, since anything else would put the key
// directory under whatever the working directory happens to be.
std::optional<std::string> unusable_home_variable(const char* home) {
    if (home == nullptr) return "\"HOME\" is not set";
    if (*home == '\0') return "\"HOME\" is empty";
    if (*home != '/') return R"("HOME" (")" + std::string(home) + R"(") is not an absolute path)";
    return std::nullopt;
}

std::string password_database_home(const std::string& why_not_home) {
    const uid_t user = ::getuid();
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> scratch(suggested > 0 ? static_cast<std::size_t>(suggested)
                                            : FALLBACK_PASSWORD_BUFFER_SIZE);
    passwd entry{};
    passwd* found = nullptr;
    const int error_number = ::getpwuid_r(user, &entry, scratch.data(), scratch.size(), &found);
    if (error_number != 0) {
        fatal_errno("failed to look up user id " + std::to_string(user) +
                        " in the password database (" + why_not_home + ")",
                    error_number);
    }
    if (found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/') {
        fatal_absent("the home directory: " + why_not_home +
                     " and the password database has no absolute home directory for user id " +
                     std::to_string(user));
    }
    return found->pw_dir;
}

// A new directory's entry is on disk only once its parent is flushed; until then a power
// loss can take it away again, with the key files flushed into it.
void flush_parent_of(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    std::string parent = ".";
    if (slash != std::string::npos) parent = slash == 0 ? "/" : path.substr(0, slash);
    const std::string expectation =
        "failed to flush \"" + parent + "\" to disk after creating \"" + path + "\"";
    const int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        const int error_number = errno;
        fatal_errno(expectation, error_number);
    }
    int result = 0;
    do {
        result = ::fsync(fd);
    } while (result != 0 && errno == EINTR);
    const int error_number = errno;
    ::close(fd);
    // EINVAL: a file system that cannot sync directories.
    if (result != 0 && error_number != EINVAL) fatal_errno(expectation, error_number);
}

// Like `mkdir -p` with mode 0700: a component that exists as a directory counts as made.
void create_directories(const std::string& path) {
    std::size_t end = 0;
    while (end < path.size()) {
        end = path.find('/', end + 1);
        if (end == std::string::npos) end = path.size();
        const std::string prefix = path.substr(0, end);
        if (prefix.empty() || prefix.back() == '/') continue;  // the root, or "//"
        if (::mkdir(prefix.c_str(), KEY_DIRECTORY_MODE) == 0) {
            flush_parent_of(prefix);
            continue;
        }
        const int error_number = errno;
        struct stat status{};
        if (error_number == EEXIST && ::stat(prefix.c_str(), &status) == 0 &&
            S_ISDIR(status.st_mode)) {
            continue;
        }
        std::string expectation = "failed to create the key directory \"" + path + "\"";
        if (prefix != path) expectation += " (at \"" + prefix + "\")";
        std::string diagnostic = describe_errno(error_number);
        if (error_number == EEXIST) diagnostic += "; it is not a directory";
        fatal_error(expectation, diagnostic);
    }
}

}  // namespace

std::string home_directory() {
    const char* home = std::getenv("HOME");
    const std::optional<std::string> why_not = unusable_home_variable(home);
    return why_not ? password_database_home(*why_not) : std::string(home);
}

std::string append_path_component(std::string_view directory, std::string_view name) {
    std::string path(directory);
    if (!path.empty() && path.back() != '/') path += '/';
    path += name;
    return path;
}

void ensure_directory_exists(const std::string& path) {
    struct stat status{};
    if (::stat(path.c_str(), &status) == 0) return;
    create_directories(path);
}

}  // namespace zav
