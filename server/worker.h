// One worker of the local server: a thread with its own event loop and the connections
// handed to it.
#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "server/connection_slots.h"
#include "server/open_sessions.h"
#include "server/server_settings.h"

namespace zav {

class Worker {
public:
    explicit Worker(const ServerSettings& settings);
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;
    ~Worker();

    // Starts the worker's thread; `on_fatal` runs on it should a fatal error end it.
    void start(std::function<void()> on_fatal);
    void join();
    boost::asio::io_context& context() { return context_; }

    // Serves a connection accepted on this worker's context. Runs on the worker thread.
    void serve(boost::asio::ip::tcp::socket socket, ConnectionSlot slot);

    // Both run on the worker thread (post them there). `on_stopped` runs there too,
    // once the worker has stopped taking work.
    void stop_gracefully(std::function<void()> on_stopped);
    void stop_now(std::function<void()> on_stopped);

private:
    void recount_until_idle();
    void close_all_sessions();
    void finish_stop();

    const ServerSettings& settings_;
    // Declared before the loop: a loop left behind by a fatal error still holds sessions,
    // which leave this registry as the loop is destroyed.
    OpenSessions sessions_;
    boost::asio::io_context context_{1};
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> keep_running_;
    std::thread thread_;

    boost::asio::steady_timer recount_timer_{context_};
    std::chrono::steady_clock::time_point stop_deadline_;
    std::function<void()> on_stopped_;
    bool stopped_ = false;
};

}  // namespace zav
