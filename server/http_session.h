// One HTTP/1.x connection: read a request, answer it from the asset table, repeat while
// the connection is kept alive.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/span_body.hpp>
#include <boost/beast/http/string_body.hpp>

#include <memory>
#include <optional>

#include "server/server_settings.h"

namespace zav {

class Worker;

class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(boost::asio::ip::tcp::socket socket, Worker& worker, const ServerSettings& settings);
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;
    ~HttpSession();

    void start();
    // Closes the connection; pending reads and writes end with an error.
    void close();

private:
    using Response = boost::beast::http::response<boost::beast::http::span_body<const char>>;

    void read_request();
    void on_read(const boost::system::error_code& error);
    void answer_read_error(const boost::system::error_code& error);
    void write_response(bool keep_alive);
    void on_write(const boost::system::error_code& error, bool keep_alive);

    boost::beast::tcp_stream stream_;
    boost::beast::flat_buffer buffer_;
    std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
    Response response_;
    Worker& worker_;
    const ServerSettings& settings_;
    bool first_request_ = true;
};

}  // namespace zav
