#include "server/worker.h"

#include <utility>

#include "server/http_session.h"
#include "server/server_thread.h"

namespace zav {

namespace asio = boost::asio;

Worker::Worker(const ServerSettings& settings) : settings_(settings) {
    keep_running_.emplace(context_.get_executor());
}

Worker::~Worker() { join(); }

void Worker::start(std::function<void()> on_fatal) {
    thread_ = start_server_thread("worker thread", [this] { context_.run(); }, std::move(on_fatal));
}

void Worker::join() {
    if (thread_.joinable()) thread_.join();
}

void Worker::serve(asio::ip::tcp::socket socket, ConnectionSlot slot) {
    // A connection accepted just before the stop reached the acceptor is not served.
    if (stopped_) return;
    std::make_shared<HttpSession>(std::move(socket), std::move(slot), sessions_, settings_)->start();
}

void Worker::stop_gracefully(std::function<void()> on_stopped) {
    on_stopped_ = std::move(on_stopped);
    stop_deadline_ = std::chrono::steady_clock::now() + settings_.graceful_stop_limit;
    if (sessions_.empty()) {
        finish_stop();
        return;
    }
    recount_until_idle();
}

void Worker::stop_now(std::function<void()> on_stopped) {
    recount_timer_.cancel();
    on_stopped_ = std::move(on_stopped);
    finish_stop();
}

// Open connections are re-counted once an interval until none is left or the stop
// limit has passed; then whatever is still open is closed.
void Worker::recount_until_idle() {
    auto now = std::chrono::steady_clock::now();
    auto wait =
        std::min<std::chrono::steady_clock::duration>(settings_.connection_recount_interval, stop_deadline_ - now);
    recount_timer_.expires_after(wait);
    recount_timer_.async_wait([this](const boost::system::error_code& error) {
        if (error) return;  // cancelled by an immediate stop
        if (!sessions_.empty() && std::chrono::steady_clock::now() < stop_deadline_) {
            recount_until_idle();
            return;
        }
        finish_stop();
    });
}

void Worker::close_all_sessions() {
    // Closing only cancels the sessions' pending operations; they leave the registry later,
    // from their own handlers, so iterating here is safe.
    for (HttpSession* session : sessions_) session->close();
}

void Worker::finish_stop() {
    stopped_ = true;
    close_all_sessions();
    keep_running_.reset();  // the loop ends once the closed sessions have unwound
    if (on_stopped_) std::exchange(on_stopped_, nullptr)();
}

}  // namespace zav
