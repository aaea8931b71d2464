// The server's control task: it owns the accept thread and the workers and carries out
// stop commands. Every member function runs on the server thread's event loop.
//
// The listening socket outlives the server: once a stop has been carried out, the accept
// thread goes on taking every new connection and closing it unanswered for the rest of
// the process's life, so that the page's origin can never be served by another process.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include "server/connection_owner.h"
#include "server/connection_slots.h"
#include "server/server_settings.h"
#include "server/worker.h"

namespace zav {

class ServerControl : public std::enable_shared_from_this<ServerControl> {
public:
    ServerControl(std::shared_ptr<boost::asio::io_context> loop, ServerSettings settings);
    ServerControl(const ServerControl&) = delete;
    ServerControl& operator=(const ServerControl&) = delete;
    ~ServerControl();

    boost::asio::io_context& loop() { return *loop_; }

    // Binds the listening socket: SO_REUSEADDR, then bind, then listen.
    std::error_code bind();
    // The port of the bound socket, read back from the socket itself.
    std::uint16_t local_port() const;
    // Probes how the owner of a connection is found (a fatal error where it cannot be),
    // then starts the workers, the accept thread and the signal listener. A thread that
    // cannot be started is a fatal error; one that a fatal error ends stops the server at once.
    void start();
    // Carries out a stop command; `done` is fulfilled when the stop is complete.
    void stop(bool graceful, std::promise<void> done);
    // Runs the loop until the server has stopped, then ends the server's threads.
    void wait_until_stopped();

private:
    void start_accept_thread(std::function<void()> on_fatal);
    void accept_next();
    void retry_accept_later();
    void listen_for_signals();
    // The accept thread stops handing connections to the workers and only holds the address.
    void stop_accepting();
    void wait_until_accepting_has_stopped();
    // Each worker ends once its connections have (or the stop limit has passed), then
    // reports back on this loop; the last report completes the stop.
    void stop_workers_gracefully();
    // Each worker closes its connections and ends, without waiting for them.
    void stop_workers_now();
    void on_worker_stopped();
    void finish_stop();
    // A call for any thread that has this loop run `action` on this control task, unless
    // the server has ended by then. It keeps neither the task nor the loop alive.
    std::function<void()> on_control_loop(std::function<void(ServerControl&)> action);

    // Shared with handles' queued commands, so that the loop outlives every poster.
    std::shared_ptr<boost::asio::io_context> loop_;
    const ServerSettings settings_;

    // The accept thread's loop and the listening socket, shared with the accept thread,
    // which keeps them once this control task has ended.
    struct Listener {
        boost::asio::io_context context{1};
        boost::asio::ip::tcp::acceptor acceptor{context};
        boost::asio::steady_timer retry_timer{context};
    };
    std::shared_ptr<Listener> listener_ = std::make_shared<Listener>();
    // Ready once the accept thread no longer hands connections to the workers.
    std::future<void> accepting_stopped_;
    bool accepting_ = true;  // read and written on the accept thread only
    // Chosen by start()'s probe before the accept thread starts, which alone reads it then.
    std::optional<ConnectionOwnerLookup> owner_lookup_;
    std::size_t next_worker_ = 0;

    // Declared before the workers: their sessions give slots back as they end.
    ConnectionSlots connection_slots_;
    std::vector<std::unique_ptr<Worker>> workers_;
    std::size_t stopped_workers_ = 0;

    boost::asio::signal_set signals_;

    enum class State : std::uint8_t { created, running, stopping, stopped };
    State state_ = State::created;
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> keep_running_;
    std::vector<std::promise<void>> completions_;
};

}  // namespace zav
