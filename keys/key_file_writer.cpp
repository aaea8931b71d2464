#include "keys/key_file_writer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include "common/fatal.h"
#include "common/write_all.h"
#include "keys/home_directory.h"
#include "keys/key_directory_trust.h"
#include "keys/key_format.h"
#include "keys/key_pair_match.h"
#include "keys/public_key_reader.h"
#include "keys/random_source.h"
#include "keys/secret_buffer.h"

namespace zav {
namespace {

constexpr mode_t PRIVATE_KEY_MODE = 0600;
// Less the umask. Never writable by group or others: whoever could write it could put
// their own key in it between its rename and its reading back.
constexpr mode_t PUBLIC_KEY_MODE = 0644;
constexpr int TEMPORARY_NAME_ATTEMPTS = 16;
constexpr std::size_t TEMPORARY_SUFFIX_DIGITS = 12;
constexpr std::string_view TEMPORARY_NAME_END = ".tmp";
constexpr std::size_t COPY_CHUNK = 4096;
// Far above any key file this store writes (under 1 KiB); a larger file is none of them.
constexpr off_t KEY_FILE_SIZE_LIMIT = off_t{64} * 1024;

// The errors with which a file system refuses a hard link outright: exFAT, FAT and many
// network and FUSE mounts have none, and the kernel's protected_hardlinks refuses one to
// another user's file (EPERM). ENOTSUP and EOPNOTSUPP are one value on Linux, not on all
// systems.
constexpr int HARD_LINK_REFUSALS[] = {EPERM, EOPNOTSUPP, ENOTSUP, EMLINK, ENOSYS};

bool is_hard_link_refusal(int error_number) {
    return std::ranges::find(HARD_LINK_REFUSALS, error_number) != std::end(HARD_LINK_REFUSALS);
}

// Runs `call` again while a signal interrupts it: on network file systems even fsync and
// linkat can report EINTR. Returns the call's result, with errno as it left it.
template <class Call>
int retry_on_interrupt(Call&& call) {
    for (;;) {
        const int result = call();
        if (result == -1 && errno == EINTR) continue;
        return result;
    }
}

// close(2) releases the descriptor even when it reports EINTR; that report is no failure
// and the call must not be repeated (the number may already be someone else's).
int close_descriptor(int fd) {
    const int result = ::close(fd);
    return result != 0 && errno == EINTR ? 0 : result;
}

// "<key file name>.<12 lower-case hex digits>.tmp": the only names this store gives its
// temporary files, the new files and the previous private key's link alike. Returns the
// key file name that `name` is a temporary name of, or nothing.
std::optional<std::string_view> key_file_of_temporary(std::string_view name) {
    for (std::string_view final_name : {PRIVATE_KEY_FILE_NAME, PUBLIC_KEY_FILE_NAME}) {
        if (name.size() !=
                final_name.size() + 1 + TEMPORARY_SUFFIX_DIGITS + TEMPORARY_NAME_END.size() ||
            !name.starts_with(final_name) || name[final_name.size()] != '.' ||
            !name.ends_with(TEMPORARY_NAME_END)) {
            continue;
        }
        const std::string_view digits = name.substr(final_name.size() + 1, TEMPORARY_SUFFIX_DIGITS);
        if (std::ranges::all_of(
                digits, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); })) {
            return final_name;
        }
    }
    return std::nullopt;
}

// A new file beside its final name; until it is renamed into place it is ours to remove.
// Names are relative to the key directory's descriptor; paths are for diagnostics.
struct PendingFile {
    std::string final_name;
    std::string final_path;
    std::string temporary_name;
    std::string temporary_path;
    int fd = -1;
    bool in_place = false;
};

// Both pending files. A fatal error while they are pending removes whatever has not
// reached its final name yet (a cleanup registered with fatal(), which runs on the GUI
// thread too), so no stray temporary file outlives a failure.
//
// The pair is replaced as a pair: the previous private key is kept under a temporary
// name (a hard link, or a copy where the file system refuses the link) until the public
// key's rename has succeeded, and put back should that rename fail, so a failure leaves
// the previous pair whole.
//
// Every step works on one open descriptor of the key directory, so that all of them reach
// the same directory: one that is renamed or moved meanwhile gets the whole new pair and
// no stray file, and one that is removed gets nothing.
class KeyFileReplacement {
public:
    explicit KeyFileReplacement(const std::string& directory) : directory_(directory) {
        private_file_.final_name = PRIVATE_KEY_FILE_NAME;
        private_file_.final_path = append_path_component(directory, PRIVATE_KEY_FILE_NAME);
        public_file_.final_name = PUBLIC_KEY_FILE_NAME;
        public_file_.final_path = append_path_component(directory, PUBLIC_KEY_FILE_NAME);
    }
    KeyFileReplacement(const KeyFileReplacement&) = delete;
    KeyFileReplacement& operator=(const KeyFileReplacement&) = delete;

    std::string run(const KeyPairText& texts) {
        open_directory();
        require_trusted_key_directory(directory_fd_, directory_path());
        settle_interrupted_replacement();
        remove_leftovers();
        write_pending(private_file_, as_string_view(texts.private_pem), PRIVATE_KEY_MODE);
        write_pending(public_file_, as_string_view(texts.public_pem), PUBLIC_KEY_MODE);
        keep_previous_private_key();
        move_into_place(private_file_);
        move_into_place(public_file_);
        drop_previous_private_key();
        sync_directory();
        // What is on disk now, read through the same descriptor: never by path again.
        std::string public_text = read_public_key_text_at(directory_fd_, directory_path());
        close_descriptor(std::exchange(directory_fd_, -1));
        return public_text;
    }

private:
    void write_pending(PendingFile& file, std::string_view text, mode_t mode) {
        create_temporary(file, mode);
        if (mode == PRIVATE_KEY_MODE) make_private(file);
        if (const std::optional<WriteFailure> failure = write_all(file.fd, text)) {
            fatal_error("failed to write \"" + file.temporary_path + "\"", failure->describe());
        }
        if (retry_on_interrupt([&] { return ::fsync(file.fd); }) != 0) {
            const int error_number = errno;
            fatal_errno("failed to flush \"" + file.temporary_path + "\" to disk", error_number);
        }
        if (close_descriptor(std::exchange(file.fd, -1)) != 0) {
            const int error_number = errno;
            fatal_errno("failed to close \"" + file.temporary_path + "\"", error_number);
        }
    }

    // Sets the new private key file's mode to exactly 0600 (the umask may have narrowed
    // it), and makes sure that the file system kept it, before any key goes into the file.
    void make_private(const PendingFile& file) const {
        if (::fchmod(file.fd, PRIVATE_KEY_MODE) != 0) {
            const int error_number = errno;
            fatal_errno("failed to set mode 0600 on \"" + file.temporary_path + "\"", error_number);
        }
        require_private_key_file_kept_private(file.fd, directory_path());
    }

    // The key directory as diagnostics name it ("." for the working directory).
    std::string directory_path() const { return directory_.empty() ? "." : directory_; }

    void open_directory() {
        directory_fd_ = ::open(directory_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (directory_fd_ < 0) {
            const int error_number = errno;
            fatal_errno("failed to create a new key file in \"" + directory_ + "\"", error_number);
        }
    }

    // The names of the store's temporary files in the key directory; none when it cannot
    // be listed.
    std::vector<std::string> temporary_names() const {
        std::vector<std::string> names;
        const int listing_fd = ::openat(directory_fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (listing_fd < 0) return names;
        DIR* listing = ::fdopendir(listing_fd);
        if (listing == nullptr) {
            ::close(listing_fd);
            return names;
        }
        while (const dirent* entry = ::readdir(listing)) {
            if (key_file_of_temporary(entry->d_name)) names.emplace_back(entry->d_name);
        }
        ::closedir(listing);
        return names;
    }

    // A replacement killed (or cut short by a power loss) between its two renames left
    // the new private key in place beside the previous public key, with the new public
    // key and the previous private key under temporary names. Before anything else the
    // pair is made whole again: that replacement is finished (its new public key goes into
    // place) or, where its new public key is not there whole, undone (the previous private
    // key goes back). Which file is which is told by the keys they hold, not by their
    // names; only a temporary file that completes the pair in place is ever moved.
    void settle_interrupted_replacement() {
        const std::vector<std::string> names = temporary_names();
        if (names.empty()) return;
        const std::optional<SecretText> private_text = read_key_file(private_file_.final_name);
        if (!private_text) return;
        const std::optional<SecretText> public_text = read_key_file(public_file_.final_name);
        if (public_text &&
            is_key_pair(as_string_view(*private_text), as_string_view(*public_text))) {
            return;  // the pair in place is whole
        }

        const auto completes_with_private = [&](std::string_view text) {
            return is_key_pair(as_string_view(*private_text), text);
        };
        if (settle_with_temporary(names, public_file_, completes_with_private)) return;
        if (!public_text) return;
        const auto completes_with_public = [&](std::string_view text) {
            return is_key_pair(text, as_string_view(*public_text));
        };
        settle_with_temporary(names, private_file_, completes_with_public);
    }

    // Moves into `file`'s place the first of its temporary files among `names` whose key
    // completes the pair; whether one was found.
    template <class CompletesPair>
    bool settle_with_temporary(const std::vector<std::string>& names, const PendingFile& file,
                               const CompletesPair& completes_pair) {
        const auto completing = std::ranges::find_if(names, [&](const std::string& name) {
            if (key_file_of_temporary(name) != file.final_name) return false;
            const std::optional<SecretText> text = read_key_file(name);
            return text && completes_pair(as_string_view(*text));
        });
        if (completing == names.end()) return false;
        settle_by_moving(*completing, file);
        return true;
    }

    void settle_by_moving(const std::string& temporary_name, const PendingFile& file) const {
        if (::renameat(directory_fd_, temporary_name.c_str(), directory_fd_,
                       file.final_name.c_str()) != 0) {
            const int error_number = errno;
            fatal_errno(
                "failed to complete the key pair of an interrupted replacement: renaming \"" +
                    append_path_component(directory_, temporary_name) + "\" to \"" +
                    file.final_path + "\"",
                error_number);
        }
        sync_directory();
    }

    // The content of the regular file `name` in the key directory, or nothing when it
    // cannot be read whole (a file left half written, say) or is far larger than a key
    // file. Wiped when released: it may hold a private key.
    std::optional<SecretText> read_key_file(const std::string& name) const {
        const int fd =
            ::openat(directory_fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return std::nullopt;
        std::optional<SecretText> content;
        struct stat status{};
        if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
            status.st_size <= KEY_FILE_SIZE_LIMIT) {
            SecretText text(static_cast<std::size_t>(status.st_size));
            std::size_t filled = 0;
            while (filled < text.size()) {
                const ssize_t count = ::read(fd, text.data() + filled, text.size() - filled);
                if (count < 0 && errno == EINTR) continue;
                if (count <= 0) break;
                filled += static_cast<std::size_t>(count);
            }
            if (filled == text.size()) content = std::move(text);
        }
        ::close(fd);
        return content;
    }

    // A run that was killed in the middle of a replacement left its temporary files behind.
    // Removing them is a courtesy: the new pair does not depend on it, so a directory that
    // cannot be listed, or a leftover that cannot be removed, is left as it is.
    void remove_leftovers() const {
        for (const std::string& name : temporary_names()) {
            ::unlinkat(directory_fd_, name.c_str(), 0);
        }
    }

    // Links the previous private key, if there is one, under a temporary name; copies it
    // there where the file system refuses the link.
    void keep_previous_private_key() {
        for (int attempt = 0; attempt < TEMPORARY_NAME_ATTEMPTS; ++attempt) {
            const std::string name = temporary_name_for(private_file_.final_name);
            if (retry_on_interrupt([&] {
                    return ::linkat(directory_fd_, private_file_.final_name.c_str(), directory_fd_,
                                    name.c_str(), 0);
                }) == 0) {
                previous_private_name_ = name;
                return;
            }
            const int error_number = errno;
            if (error_number == ENOENT) return;  // no previous private key
            if (is_hard_link_refusal(error_number)) {
                copy_previous_private_key();
                return;
            }
            if (error_number != EEXIST) fail_to_keep_previous_private_key(error_number);
        }
        fail_to_keep_previous_private_key(EEXIST);
    }

    [[noreturn]] void fail_to_keep_previous_private_key(int error_number) const {
        fatal_errno("failed to keep the previous \"" + private_file_.final_path +
                        "\" until the new pair is in place",
                    error_number);
    }

    // The previous private key, byte for byte, in a new file of mode 0600 under a
    // temporary name, flushed to disk before the new key can take its place.
    void copy_previous_private_key() {
        int source_fd = ::openat(directory_fd_, private_file_.final_name.c_str(),
                                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (source_fd < 0) {
            const int error_number = errno;
            if (error_number == ENOENT) return;  // gone since the link was refused
            fail_to_keep_previous_private_key(error_number);
        }
        const CleanupOnFatal close_source([&source_fd] {
            if (source_fd >= 0) ::close(source_fd);
        });
        struct stat status{};
        if (::fstat(source_fd, &status) != 0) fail_to_keep_previous_private_key(errno);
        if (!S_ISREG(status.st_mode)) {
            fatal_error("failed to keep the previous \"" + private_file_.final_path +
                            "\" until the new pair is in place",
                        "it is not a regular file");
        }

        PendingFile copy;
        copy.final_name = private_file_.final_name;
        create_temporary(copy, PRIVATE_KEY_MODE);
        // From here on abandon() removes the copy, as it would a link.
        previous_private_name_ = copy.temporary_name;
        int& copy_fd = copy.fd;
        const CleanupOnFatal close_copy([&copy_fd] {
            if (copy_fd >= 0) ::close(copy_fd);
        });
        make_private(copy);
        SecretBuffer<char> chunk(COPY_CHUNK);
        for (;;) {
            const ssize_t count = ::read(source_fd, chunk.data(), chunk.size());
            if (count == 0) break;
            if (count < 0) {
                if (errno == EINTR) continue;
                fail_to_keep_previous_private_key(errno);
            }
            if (const std::optional<WriteFailure> failure =
                    write_all(copy_fd, {chunk.data(), static_cast<std::size_t>(count)})) {
                fatal_error("failed to write \"" + copy.temporary_path + "\"", failure->describe());
            }
        }
        if (retry_on_interrupt([&copy_fd] { return ::fsync(copy_fd); }) != 0) {
            const int error_number = errno;
            fatal_errno("failed to flush \"" + copy.temporary_path + "\" to disk", error_number);
        }
        close_descriptor(std::exchange(source_fd, -1));
        if (close_descriptor(std::exchange(copy_fd, -1)) != 0) {
            const int error_number = errno;
            fatal_errno("failed to close \"" + copy.temporary_path + "\"", error_number);
        }
    }

    void drop_previous_private_key() {
        if (previous_private_name_.empty()) return;
        if (::unlinkat(directory_fd_, previous_private_name_.c_str(), 0) != 0) {
            const int error_number = errno;
            fatal_errno("failed to remove the previous private key's temporary name \"" +
                            append_path_component(directory_, previous_private_name_) + "\"",
                        error_number);
        }
        previous_private_name_.clear();
    }

    // Undoes the private key's rename when the public key's failed: the previous private
    // key goes back in place, or, where there was none, the new one goes.
    void restore_previous_private_key() {
        if (!private_file_.in_place || public_file_.in_place) return;
        const bool restored =
            previous_private_name_.empty()
                ? ::unlinkat(directory_fd_, private_file_.final_name.c_str(), 0) == 0
                : ::renameat(directory_fd_, previous_private_name_.c_str(), directory_fd_,
                             private_file_.final_name.c_str()) == 0;
        if (restored) {
            previous_private_name_.clear();
            private_file_.temporary_name.clear();
            private_file_.in_place = false;
        }
    }

    void create_temporary(PendingFile& file, mode_t mode) {
        for (int attempt = 0; attempt < TEMPORARY_NAME_ATTEMPTS; ++attempt) {
            const std::string name = temporary_name_for(file.final_name);
            const int fd = ::openat(directory_fd_, name.c_str(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            if (fd >= 0) {
                file.temporary_name = name;
                file.temporary_path = append_path_component(directory_, name);
                file.fd = fd;
                return;
            }
            const int error_number = errno;
            if (error_number != EEXIST) {
                fatal_errno("failed to create a new key file in \"" + directory_ + "\"",
                            error_number);
            }
        }
        fatal_errno("failed to create a new key file in \"" + directory_ + "\"", EEXIST);
    }

    void move_into_place(PendingFile& file) const {
        if (::renameat(directory_fd_, file.temporary_name.c_str(), directory_fd_,
                       file.final_name.c_str()) != 0) {
            const int error_number = errno;
            fatal_errno("failed to replace \"" + file.final_path + "\"", error_number);
        }
        file.in_place = true;
    }

    // Makes the renames themselves durable.
    void sync_directory() const {
        const int result = retry_on_interrupt([this] { return ::fsync(directory_fd_); });
        const int error_number = errno;
        // EINVAL: a file system that cannot sync directories; the files themselves are on disk.
        if (result != 0 && error_number != EINVAL) {
            fatal_errno("failed to flush the key directory \"" + directory_path() + "\"",
                        error_number);
        }
    }

    static std::string temporary_name_for(const std::string& final_name) {
        return final_name + "." + random_suffix() + std::string(TEMPORARY_NAME_END);
    }

    static std::string random_suffix() {
        std::array<unsigned char, TEMPORARY_SUFFIX_DIGITS / 2> bytes{};
        fill_with_os_random(bytes);
        std::string suffix;
        for (unsigned char byte : bytes) {
            char digits[3];
            std::snprintf(digits, sizeof digits, "%02x", byte);
            suffix += digits;
        }
        return suffix;
    }

    void abandon() {
        restore_previous_private_key();
        for (PendingFile* file : {&private_file_, &public_file_}) {
            if (file->fd >= 0) ::close(std::exchange(file->fd, -1));
            if (!file->temporary_name.empty() && !file->in_place) {
                ::unlinkat(directory_fd_, file->temporary_name.c_str(), 0);
                file->temporary_name.clear();
            }
        }
        // Unless it could not be put back, the previous private key is still linked under
        // its final name too: this removes only the extra name.
        if (!previous_private_name_.empty() && !private_file_.in_place) {
            ::unlinkat(directory_fd_, std::exchange(previous_private_name_, {}).c_str(), 0);
        }
        if (directory_fd_ >= 0) ::close(std::exchange(directory_fd_, -1));
    }

    std::string directory_;
    int directory_fd_ = -1;
    PendingFile private_file_;
    PendingFile public_file_;
    std::string previous_private_name_;  // the previous private key's temporary link, if any
    // Last, so that it is registered once everything it undoes exists, and leaves first.
    CleanupOnFatal undo_on_fatal_{[this] { abandon(); }};
};

}  // namespace

std::string replace_key_files(const std::string& directory, const KeyPairText& texts) {
    KeyFileReplacement replacement(directory);
    return replacement.run(texts);
}

}  // namespace zav
