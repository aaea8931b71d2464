/*
 * Fills each closed standard descriptor with /dev/null, going upwards from 0, and ends the process
 * if one cannot be filled under its own number.
 */
#include "shell/standard_descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "common/error_description.h"
#include "common/fatal.h"

namespace zav {
namespace {

bool is_closed(int descriptor) { return ::fcntl(descriptor, F_GETFD) == -1 && errno == EBADF; }

}  // namespace

void reopen_closed_standard_descriptors() {
    for (int descriptor : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (!is_closed(descriptor)) continue;
        // The lower descriptors are open by now, so open() hands out this very number.
        const int opened = ::open("/dev/null", descriptor == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened == descriptor) continue;
        // Read before close(), which may overwrite errno; the value is used only when open()
        // itself failed, as a wrong number sets no errno.
        const int error_number = errno;
        if (opened >= 0) ::close(opened);
        fatal_error("expected /dev/null to open as descriptor " + std::to_string(descriptor),
                    opened < 0 ? describe_errno(error_number) : "it opened as another descriptor");
    }
}

}  // namespace zav
