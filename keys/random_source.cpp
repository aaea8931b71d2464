#include "keys/random_source.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "common/fatal.h"

namespace zav {
namespace {

constexpr const char* READINESS_DEVICE = "/dev/random";
constexpr const char* RANDOM_DEVICE = "/dev/urandom";

// Set once getrandom has turned out to be missing (ENOSYS) or refused (EPERM, as a
// seccomp filter answers); from then on the device is read instead.
std::atomic<bool> getrandom_unavailable{false};

[[noreturn]] void fail_reading(const char* source, int error_number,
                               std::source_location where = std::source_location::current()) {
    fatal_errno(std::string("failed to read random bytes from ") + source, error_number, where);
}

// /dev/random polls readable once the kernel's pool has been initialised; only then is
// /dev/urandom as good as getrandom without flags.
void wait_until_pool_ready() {
    int fd = ::open(READINESS_DEVICE, O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail_reading(READINESS_DEVICE, errno);
    pollfd readable{.fd = fd, .events = POLLIN, .revents = 0};
    while (::poll(&readable, 1, -1) < 0) {
        if (errno != EINTR) {
            int error_number = errno;
            ::close(fd);
            fail_reading(READINESS_DEVICE, error_number);
        }
    }
    ::close(fd);
}

int open_random_device() {
    wait_until_pool_ready();
    int fd = ::open(RANDOM_DEVICE, O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail_reading(RANDOM_DEVICE, errno);
    return fd;
}

}  // namespace

void fill_from_urandom(std::span<unsigned char> out) {
    // Opened on first use and kept open for the life of the process.
    static const int device = open_random_device();
    while (!out.empty()) {
        ssize_t count = ::read(device, out.data(), out.size());
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) fail_reading(RANDOM_DEVICE, errno);
        if (count == 0)
            fatal_error(std::string("failed to read random bytes from ") + RANDOM_DEVICE,
                        "unexpected end of file");
        out = out.subspan(static_cast<std::size_t>(count));
    }
}

void fill_with_os_random(std::span<unsigned char> out) {
    while (!out.empty() && !getrandom_unavailable.load(std::memory_order_relaxed)) {
        ssize_t count = ::getrandom(out.data(), out.size(), 0);
        if (count < 0) {
            if (errno == EINTR) continue;
            if (errno == ENOSYS || errno == EPERM) {
                getrandom_unavailable.store(true, std::memory_order_relaxed);
                break;
            }
            fail_reading("getrandom", errno);
        }
        if (count == 0)
            fatal_error("failed to read random bytes from getrandom", "no bytes returned");
        out = out.subspan(static_cast<std::size_t>(count));
    }
    if (!out.empty()) fill_from_urandom(out);
}

}  // namespace zav
