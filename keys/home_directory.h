// Where the key files live: the user's home directory and the key directory below it.
#pragma once

#include <string>
#include <string_view>

namespace zav {

// "HOME" taken verbatim when it is an absolute path; otherwise (unset, empty or relative)
// the password database's home directory of the real user id, which must be absolute.
// Fatal when neither gives one.
std::string home_directory();

// `directory` + "/" + `name`, with no "/" added when `directory` is empty or already
// ends in one (an empty directory leaves `name` relative to the working directory).
std::string append_path_component(std::string_view directory, std::string_view name);

// Creates `path` with any missing parents, each new directory with mode 0700 and its
// parent flushed to disk, unless a file status can be had for it (whatever kind of file
// it names). Fatal on failure.
void ensure_directory_exists(const std::string& path);

}  // namespace zav
