#include "server/http_session.h"

#include <boost/asio/error.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>

#include <array>

#include "server/asset_request.h"
#include "server/http_date.h"
#include "server/large_asset_bodies.h"
#include "server/sendfile_write.h"

namespace zav {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// A request that Beast's parser rejected as such; a connection that ended or went
// silent in the middle of one is not malformed, and gets no answer.
bool is_malformed_request(const boost::system::error_code& error) {
    return error.category() == http::make_error_code(http::error::bad_target).category() &&
           error != http::error::end_of_stream && error != http::error::partial_message;
}

}  // namespace

HttpSession::HttpSession(tcp::socket socket, ConnectionSlot slot, OpenSessions& open_sessions,
                         const ServerSettings& settings)
    : socket_(std::move(socket)),
      slot_(std::move(slot)),
      deadline_timer_(socket_.get_executor()),
      open_sessions_(open_sessions),
      settings_(settings) {
    open_sessions_.opened(*this);
}

HttpSession::~HttpSession() { open_sessions_.closed(*this); }

void HttpSession::start() {
    // Responses go out in one write; there is nothing to gain from delaying segments.
    boost::system::error_code ignored;
    socket_.set_option(tcp::no_delay(true), ignored);
    read_request();
}

void HttpSession::close() {
    boost::system::error_code ignored;
    socket_.close(ignored);
    deadline_timer_.cancel();
}

void HttpSession::set_deadline(std::chrono::milliseconds timeout) {
    deadline_ = Clock::now() + timeout;
    // The wait under way is kept unless it would end after the new deadline (a keep-alive
    // timeout shorter than what is left of the head timeout).
    if (!deadline_timer_waiting_ || deadline_ < deadline_timer_.expiry()) wait_for_deadline();
}

void HttpSession::wait_for_deadline() {
    deadline_timer_waiting_ = true;
    deadline_timer_.expires_at(deadline_);
    // Weak: a pending wait must not keep a finished connection open.
    deadline_timer_.async_wait([weak = weak_from_this()](const boost::system::error_code& error) {
        if (auto self = weak.lock()) self->on_deadline_timer(error);
    });
}

void HttpSession::on_deadline_timer(const boost::system::error_code& error) {
    if (error == asio::error::operation_aborted) return;  // replaced by a sooner wait, or closed
    deadline_timer_waiting_ = false;
    if (error || deadline_ == Clock::time_point::max()) return;  // no deadline now
    if (Clock::now() < deadline_) {
        wait_for_deadline();  // the deadline moved on since this wait began
        return;
    }
    // Time is up: the pending read or write ends with an error and the connection with it.
    boost::system::error_code ignored;
    socket_.close(ignored);
}

void HttpSession::read_request() {
    parser_.emplace(target_);
    parser_->header_limit(REQUEST_HEAD_LIMIT);
    parser_->body_limit(REQUEST_BODY_LIMIT);
    // A new connection must send its first head in time; a kept-alive one is closed
    // when it stays idle after its last response.
    set_deadline(first_request_ ? settings_.request_head_timeout : settings_.keep_alive_timeout);
    first_request_ = false;
    http::async_read(socket_, buffer_, *parser_,
                     [self = shared_from_this()](const boost::system::error_code& error, std::size_t) {
                         self->on_read(error);
                     });
}

void HttpSession::on_read(const boost::system::error_code& error) {
    if (error) {
        answer_read_error(error);
        return;
    }
    // The read that ends here was started on the parser that read_request had just made.
    const RequestHeadParser& parser = *parser_;  // NOLINT(bugprone-unchecked-optional-access)
    std::string_view path = request_target_path(parser.target());
    // Only paths that begin with "/" reach the asset handler; anything else is not found.
    AssetResponse answer = path.starts_with('/') ? handle_asset_request(path)
                                                 : AssetResponse{.status = 404, .content_type = {}, .body = {}};

    const bool keep_alive = parser.keep_alive();
    // A HEAD answer announces the length but carries no body.
    std::string_view body = parser.method() != http::verb::head ? answer.body : std::string_view{};
    write_response({.version = parser.version(),
                    .status = answer.status,
                    .date = http_date_now(),
                    .content_type = answer.content_type,
                    .content_length = answer.body.size(),
                    .keep_alive = keep_alive},
                   body);
}

void HttpSession::answer_read_error(const boost::system::error_code& error) {
    http::status status;
    if (error == http::error::header_limit) {
        status = http::status::request_header_fields_too_large;
    } else if (error == http::error::body_limit) {
        status = http::status::payload_too_large;
    } else if (is_malformed_request(error)) {
        status = http::status::bad_request;
    } else {
        // The peer went away, timed out or closed its side: nothing to answer.
        boost::system::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
        return;
    }
    write_response({.version = 11,
                    .status = static_cast<unsigned>(status),
                    .date = http_date_now(),
                    .content_type = {},
                    .content_length = 0,
                    .keep_alive = false},
                   {});
}

void HttpSession::write_response(const ResponseHeadFields& head, std::string_view body) {
    // A client that never reads its answer must not hold its connection for good.
    set_deadline(settings_.response_write_timeout);
    std::string_view head_bytes = format_response_head(head_, head);
    if (std::optional<BodyInFile> in_file = large_asset_bodies().find(body)) {
        async_write_head_and_file(
            socket_, head_bytes, *in_file, body.size(),
            [self = shared_from_this(), keep_alive = head.keep_alive](const boost::system::error_code& error) {
                self->on_write(error, keep_alive);
            });
        return;
    }
    std::array<asio::const_buffer, 2> buffers{asio::buffer(head_bytes), asio::buffer(body)};
    asio::async_write(
        socket_, buffers,
        [self = shared_from_this(), keep_alive = head.keep_alive](
            const boost::system::error_code& error, std::size_t) { self->on_write(error, keep_alive); });
}

void HttpSession::on_write(const boost::system::error_code& error, bool keep_alive) {
    if (error) return;
    if (!keep_alive) {
        boost::system::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
        return;
    }
    read_request();
}

}  // namespace zav
