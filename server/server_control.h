// The server's control task: it owns the accept thread and the workers and carries out
// stop commands. Every member function runs on the server thread's event loop.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>

#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "server/server_settings.h"
#include "server/worker.h"

namespace zav {

class ServerControl : public std::enable_shared_from_this<ServerControl> {
public:
    ServerControl(std::shared_ptr<boost::asio::io_context> loop, const ServerSettings& settings);
    ServerControl(const ServerControl&) = delete;
    ServerControl& operator=(const ServerControl&) = delete;
    ~ServerControl();

    boost::asio::io_context& loop() { return *loop_; }

    // Binds the listening socket: SO_REUSEADDR, then bind, then listen.
    std::error_code bind();
    // The port of the bound socket, read back from the socket itself.
    std::uint16_t local_port() const;
    // Starts the workers, the accept thread and the signal listener.
    void start();
    // Carries out a stop command; `done` is fulfilled when the stop is complete.
    void stop(bool graceful, std::promise<void> done);
    // Runs the loop until the server has stopped, then ends the server's threads.
    void wait_until_stopped();

private:
    void accept_next();
    void retry_accept_later();
    void listen_for_signals();
    void stop_accepting();
    // Each worker closes its connections and ends, without waiting for them.
    void stop_workers_now();
    void on_worker_stopped();
    void finish_stop();

    // Shared with handles' queued commands, so that the loop outlives every poster.
    std::shared_ptr<boost::asio::io_context> loop_;
    const ServerSettings settings_;

    boost::asio::io_context accept_context_{1};
    boost::asio::ip::tcp::acceptor acceptor_;
    std::thread accept_thread_;
    boost::asio::steady_timer accept_retry_timer_{accept_context_};
    std::size_t next_worker_ = 0;

    std::vector<std::unique_ptr<Worker>> workers_;
    std::size_t stopped_workers_ = 0;

    boost::asio::signal_set signals_;

    enum class State { created, running, stopping, stopped };
    State state_ = State::created;
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> keep_running_;
    std::vector<std::promise<void>> completions_;
};

}  // namespace zav
