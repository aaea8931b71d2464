#include "server/address_hold.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace zav {

void refuse_connections_for_good(int listening_descriptor) {
    for (;;) {
        // The socket may be non-blocking: wait until a connection is there.
        pollfd listening{.fd = listening_descriptor, .events = POLLIN, .revents = 0};
        ::poll(&listening, 1, -1);
        const int connection = ::accept4(listening_descriptor, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0) {
            ::close(connection);
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) continue;
        // Out of descriptors or memory: try again shortly instead of spinning.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace zav
