#include "server/http_session.h"

#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include "server/asset_request.h"
#include "server/http_date.h"
#include "server/worker.h"

namespace zav {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

HttpSession::HttpSession(tcp::socket socket, Worker& worker, const ServerSettings& settings)
    : stream_(std::move(socket)), worker_(worker), settings_(settings) {
    worker_.session_opened(*this);
}

HttpSession::~HttpSession() { worker_.session_closed(*this); }

void HttpSession::start() {
    // Responses go out in one write; there is nothing to gain from delaying segments.
    boost::system::error_code ignored;
    stream_.socket().set_option(tcp::no_delay(true), ignored);
    read_request();
}

void HttpSession::close() { stream_.close(); }

void HttpSession::read_request() {
    parser_.emplace();
    parser_->header_limit(REQUEST_HEAD_LIMIT);
    parser_->body_limit(REQUEST_BODY_LIMIT);
    // A new connection must send its first head in time; a kept-alive one is closed
    // when it stays idle after its last response.
    stream_.expires_after(first_request_ ? settings_.request_head_timeout
                                         : settings_.keep_alive_timeout);
    first_request_ = false;
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](const boost::system::error_code& error, std::size_t) {
                         self->on_read(error);
                     });
}

void HttpSession::on_read(const boost::system::error_code& error) {
    if (error) {
        answer_read_error(error);
        return;
    }
    const auto& request = parser_->get();
    std::string_view path = request_target_path(request.target());
    // Only paths that begin with "/" reach the asset handler; anything else is not found.
    AssetResponse answer = path.starts_with('/') ? handle_asset_request(path) : AssetResponse{404, {}, {}};

    response_ = {};
    response_.version(request.version());
    response_.result(answer.status);
    response_.set(http::field::date, http_date_now());
    if (!answer.content_type.empty()) response_.set(http::field::content_type, answer.content_type);
    response_.content_length(answer.body.size());
    // A HEAD answer announces the length but carries no body.
    if (request.method() != http::verb::head) response_.body() = {answer.body.data(), answer.body.size()};
    response_.keep_alive(request.keep_alive());
    write_response(response_.keep_alive());
}

void HttpSession::answer_read_error(const boost::system::error_code& error) {
    http::status status;
    if (error == http::error::header_limit) {
        status = http::status::request_header_fields_too_large;
    } else if (error == http::error::body_limit) {
        status = http::status::payload_too_large;
    } else if (error.category() == http::make_error_code(http::error::bad_target).category() &&
               error != http::error::end_of_stream && error != http::error::partial_message) {
        // Any other malformed request.
        status = http::status::bad_request;
    } else {
        // The peer went away, timed out or closed its side: nothing to answer.
        boost::system::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        return;
    }
    response_ = {};
    response_.version(11);
    response_.result(status);
    response_.set(http::field::date, http_date_now());
    response_.content_length(0);
    response_.keep_alive(false);
    write_response(false);
}

void HttpSession::write_response(bool keep_alive) {
    stream_.expires_never();
    http::async_write(stream_, response_,
                      [self = shared_from_this(), keep_alive](const boost::system::error_code& error,
                                                              std::size_t) {
                          self->on_write(error, keep_alive);
                      });
}

void HttpSession::on_write(const boost::system::error_code& error, bool keep_alive) {
    if (error) return;
    if (!keep_alive) {
        boost::system::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        return;
    }
    read_request();
}

}  // namespace zav
