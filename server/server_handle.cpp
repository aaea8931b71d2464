#include "server/server_handle.h"

#include <boost/asio/post.hpp>

#include "server/server_control.h"

namespace zav {

std::future<void> ServerHandle::request_stop(bool graceful) const {
    std::promise<void> done;
    std::future<void> completion = done.get_future();
    std::shared_ptr<ServerControl> control = control_.lock();
    if (!control) {
        done.set_value();  // the server has already ended
        return completion;
    }
    // Queued to the control task. Should the loop be torn down before it runs, the
    // dropped promise makes the completion arrive all the same.
    boost::asio::post(control->loop(), [weak = control_, graceful, done = std::move(done)]() mutable {
        if (auto server = weak.lock()) {
            server->stop(graceful, std::move(done));
        } else {
            done.set_value();
        }
    });
    return completion;
}

}  // namespace zav
