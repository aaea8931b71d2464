// Any file content through the public key file reader: reading the file, the UTF-8
// check and the body taken from its lines.
//
// A rejected file is a fatal error, which writes its diagnostic to standard error; run
// this fuzzer with -close_fd_mask=2 (scripts/fuzz.sh does) to keep those lines out of
// its output. Sanitizer reports still get through.
#include <glib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "common/fatal.h"
#include "common/utf8.h"
#include "common/write_all.h"
#include "keys/public_key_reader.h"

namespace {

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "public key reader fuzzer: %s\n", what);
    std::abort();
}

// GLib's validator, which takes no NUL (a valid character here): each stretch between
// NULs is checked on its own.
std::optional<std::size_t> glib_first_invalid_offset(std::string_view text) {
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\0', start);
        if (end == std::string_view::npos) end = text.size();
        const gchar* stop = nullptr;
        if (!g_utf8_validate_len(text.data() + start, end - start, &stop)) {
            return static_cast<std::size_t>(stop - text.data());
        }
        start = end + 1;
    }
    return std::nullopt;
}

// The body the other way round: whole lines through a stream.
std::string body_by_lines(const std::string& text) {
    std::istringstream in(text);
    std::string body;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line.front() == '-') continue;
        body += line;
    }
    return body;
}

// The content as an open file, without touching the disk.
std::string read_through_a_file(std::string_view content, bool& rejected) {
    const int fd = ::memfd_create("user_public.pem", MFD_CLOEXEC);
    if (fd < 0) broken("no memory file");
    if (zav::write_all(fd, content)) broken("could not write the memory file");
    if (::lseek(fd, 0, SEEK_SET) != 0) broken("could not rewind the memory file");
    std::string text;
    rejected = false;
    try {
        text = zav::read_public_key_text(fd, "user_public.pem");
    } catch (const zav::FatalThreadExit&) {
        rejected = true;
    }
    ::close(fd);
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string content(reinterpret_cast<const char*>(data), size);

    const std::optional<std::size_t> invalid_at = zav::first_invalid_utf8_offset(content);
    if (invalid_at != glib_first_invalid_offset(content)) broken("UTF-8 verdict differs from GLib's");

    bool rejected = false;
    const std::string text = read_through_a_file(content, rejected);
    const bool too_large = content.size() > zav::PUBLIC_KEY_FILE_SIZE_LIMIT;
    if (rejected != (invalid_at.has_value() || too_large)) {
        broken("the reader's verdict differs from the UTF-8 and size checks");
    }
    if (!rejected && text != content) broken("the reader changed the content");

    const std::string body = zav::public_key_body_from_text(content);
    if (body != body_by_lines(content)) broken("the body differs from the lines' body");
    if (body.find('\n') != std::string::npos) broken("a line feed in the body");
    return 0;
}
