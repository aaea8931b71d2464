// One HTTP/1.x connection: read a request, answer it from the asset table, repeat while
// the connection is kept alive.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "server/connection_slots.h"
#include "server/open_sessions.h"
#include "server/request_head_parser.h"
#include "server/response_head.h"
#include "server/server_settings.h"

namespace zav {

class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    // The session is one of `open_sessions` for as long as it lives.
    HttpSession(boost::asio::ip::tcp::socket socket, ConnectionSlot slot, OpenSessions& open_sessions,
                const ServerSettings& settings);
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;
    ~HttpSession();

    void start();
    // Closes the connection; pending reads and writes end with an error.
    void close();

private:
    void read_request();
    void on_read(const boost::system::error_code& error);
    void answer_read_error(const boost::system::error_code& error);
    // Writes the head and then the body, which refers to the asset table in place; a large
    // body goes out from its sealed copy with sendfile.
    void write_response(const ResponseHeadFields& head, std::string_view body);
    void on_write(const boost::system::error_code& error, bool keep_alive);

    // The connection is closed once `timeout` passes before the next deadline is set:
    // the head of a new connection, the next head of a kept-alive one, or a response
    // being written, each has one.
    void set_deadline(std::chrono::milliseconds timeout);
    void wait_for_deadline();
    void on_deadline_timer(const boost::system::error_code& error);

    using Clock = std::chrono::steady_clock;

    boost::asio::ip::tcp::socket socket_;
    ConnectionSlot slot_;  // given back as the session ends
    // One wait at a time, re-armed only when it fires before the current deadline, so
    // that a request costs no timer operation; moved only for a deadline sooner than its end.
    boost::asio::steady_timer deadline_timer_;
    Clock::time_point deadline_ = Clock::time_point::max();
    bool deadline_timer_waiting_ = false;
    boost::beast::flat_buffer buffer_;
    std::optional<RequestHeadParser> parser_;
    std::string target_;  // the current request's target; its capacity is reused
    ResponseHeadBuffer head_;
    OpenSessions& open_sessions_;
    const ServerSettings& settings_;
    bool first_request_ = true;
};

}  // namespace zav
