/*
 * Opens the public key file relative to an open directory, then checks and reads it through that
 * one descriptor, so the file examined is the file read. Reading yields the whole PEM text;
 * reducing it to the base64 body is a separate step on text alone, with no file access.
 */
#include "keys/public_key_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "common/fatal.h"
#include "common/utf8.h"
#include "keys/home_directory.h"
#include "keys/key_format.h"

namespace zav {
namespace {

constexpr std::size_t READ_CHUNK = 4096;

}  // namespace

std::string public_key_body_from_text(std::string_view pem_text) {
    std::string body;
    while (!pem_text.empty()) {
        // Without a final LF, find gives npos: substr then takes the whole rest and the removal
        // below empties the view, which ends the loop.
        const std::size_t line_feed = pem_text.find('\n');
        std::string_view line = pem_text.substr(0, line_feed);
        pem_text.remove_prefix(line_feed == std::string_view::npos ? pem_text.size()
                                                                   : line_feed + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        // Base64 has no "-", so no body line is lost here.
        if (line.starts_with('-')) continue;  // the BEGIN and END lines
        body += line;
    }
    return body;
}

std::string read_public_key_text(int fd, const std::string& path) {
    struct stat status{};
    if (::fstat(fd, &status) != 0) {
        const int error_number = errno;
        fatal_errno("failed to read the public key file \"" + path + "\"", error_number);
    }
    // The open does not wait on a FIFO, so this check is what turns one away before any read.
    if (!S_ISREG(status.st_mode)) {
        fatal_error("failed to read the public key file \"" + path + "\"",
                    "it is not a regular file");
    }
    // One byte past the limit tells a file that grew past it from one that ends there.
    std::string content;
    // A file of exactly 65536 bytes fills 16 chunks and still gets another read, which returns 0
    // and ends the loop; one byte more fails the size check below.
    while (content.size() <= PUBLIC_KEY_FILE_SIZE_LIMIT) {
        const std::size_t old_size = content.size();
        content.resize(old_size + READ_CHUNK);
        const ssize_t count = ::read(fd, content.data() + old_size, READ_CHUNK);
        const int error_number = errno;
        // Trims the chunk to what was read, also after an error, so a retry on EINTR continues
        // without a gap of zero bytes. errno was saved first, since later calls may change it.
        content.resize(old_size + static_cast<std::size_t>(count > 0 ? count : 0));
        if (count == 0) break;
        if (count < 0 && error_number == EINTR) continue;
        if (count < 0) {
            fatal_errno("failed to read the public key file \"" + path + "\"", error_number);
        }
    }
    if (content.size() > PUBLIC_KEY_FILE_SIZE_LIMIT) {
        fatal_error("failed to read the public key file \"" + path + "\"",
                    "it is larger than " + std::to_string(PUBLIC_KEY_FILE_SIZE_LIMIT) + " bytes");
    }
    // Tests whether an offset exists, so a bad byte at offset 0 is reported too.
    if (const auto offset = first_invalid_utf8_offset(content)) {
        fatal_error("failed to read the public key file \"" + path + "\" as text",
                    "invalid UTF-8 at byte " + std::to_string(*offset));
    }
    return content;
}

std::string read_public_key_text_at(int directory_fd, std::string_view directory_path) {
    const std::string path = append_path_component(directory_path, PUBLIC_KEY_FILE_NAME);
    // openat needs a terminating NUL, which a string_view does not promise.
    const std::string name(PUBLIC_KEY_FILE_NAME);
    const int fd =
        ::openat(directory_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error_number = errno;
        fatal_errno("failed to open the public key file \"" + path + "\"", error_number);
    }
    std::string text;
    {
        // The inner scope ends this guard before the ordinary close, so it never outlives the
        // descriptor it would close.
        const CleanupOnFatal close_on_fatal([fd] { ::close(fd); });
        text = read_public_key_text(fd, path);
    }
    ::close(fd);
    return text;
}

}  // namespace zav
