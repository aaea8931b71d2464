// A copyable handle through which any thread can stop the running local server.
#pragma once

#include <future>
#include <memory>

namespace zav {

class ServerControl;

class ServerHandle {
public:
    ServerHandle() = default;
    explicit ServerHandle(std::weak_ptr<ServerControl> control) : control_(std::move(control)) {}

    // Asks the server to stop; graceful waits for open connections (within the stop
    // limit). The future becomes ready when the stop is done, or at once when the
    // server has already ended.
    std::future<void> request_stop(bool graceful) const;

private:
    // Weak: a handle does not keep the server running.
    std::weak_ptr<ServerControl> control_;
};

}  // namespace zav
