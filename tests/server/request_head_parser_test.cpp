// The session's own request parser, held against what Beast's message parser makes of
// the same requests.
#include "server/request_head_parser.h"

#include <gtest/gtest.h>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <string>
#include <string_view>

#include "server/server_settings.h"

namespace zav {
namespace {

namespace http = boost::beast::http;

// Holds what the two parsers are compared by. When parsing fails, only error and consumed are
// filled in and the rest keep these defaults, so a failed request is compared by its error and the
// bytes it took.
struct Parsed {
    boost::beast::error_code error;
    std::size_t consumed = 0;
    http::verb method{};
    std::string target;
    unsigned version = 0;
    bool keep_alive = false;
};

// Feeds the whole input at once, with the server's limits, as a read of it would.
template <class Parser>
std::size_t feed(Parser& parser, std::string_view raw, boost::beast::error_code& error) {
    parser.header_limit(REQUEST_HEAD_LIMIT);
    parser.body_limit(REQUEST_BODY_LIMIT);
    // Without eager, put stops after the header even if body bytes follow in the same buffer, and
    // a request with a body would not be finished by the single call below.
    parser.eager(true);
    std::size_t consumed = parser.put(boost::asio::buffer(raw.data(), raw.size()), error);
    // put can run out of input without an error, for instance inside a body. Reporting that as
    // need_more keeps the callers from reading the fields of an unfinished request.
    if (!error && !parser.is_done()) error = http::error::need_more;
    return consumed;
}

Parsed with_beast_message(std::string_view raw) {
    http::request_parser<http::string_body> parser;
    Parsed p;
    p.consumed = feed(parser, raw, p.error);
    if (!p.error) {
        const auto& request = parser.get();
        // The initialisers follow the order of Parsed's members. The target is copied into a
        // string because the parser that holds it is destroyed on return.
        p = {p.error,           p.consumed,          request.method(), std::string(request.target()),
             request.version(), request.keep_alive()};
    }
    return p;
}

Parsed with_head_parser(std::string_view raw) {
    // Declared before the parser built on it, so it is destroyed after the parser.
    std::string target;
    RequestHeadParser parser(target);
    Parsed p;
    p.consumed = feed(parser, raw, p.error);
    if (!p.error) {
        p = {p.error,          p.consumed,         parser.method(), std::string(parser.target()),
             parser.version(), parser.keep_alive()};
    }
    return p;
}

TEST(RequestHeadParser, TellsWhatBeastsMessageParserTellsOfTheSameRequest) {
    // The field value alone is as long as the limit, so the request line and the field name push
    // the head over it.
    const std::string big_head = "GET / HTTP/1.1\r\nX-Big: " + std::string(REQUEST_HEAD_LIMIT, 'a') + "\r\n\r\n";
    // Declares one byte more than the limit and sends no body, so only the declared length can be
    // what exceeds it.
    const std::string too_long_body =
        "POST / HTTP/1.1\r\nContent-Length: " + std::to_string(REQUEST_BODY_LIMIT + 1) + "\r\n\r\n";
    // The expected results come from Beast at run time, not from literals here. In the pipelined
    // POST, for example, the head takes 38 bytes and the body 3, so consumed must be 41 and the
    // GET behind it stays unread. The Connection cases cover both defaults: HTTP/1.1 stays open
    // unless told to close, HTTP/1.0 closes unless told to keep alive.
    for (std::string_view raw : {
             std::string_view("GET / HTTP/1.1\r\nHost: x\r\n\r\n"),
             std::string_view("GET /a?b=c HTTP/1.0\r\n\r\n"),
             std::string_view("GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n"),
             std::string_view("GET / HTTP/1.0\r\nConnection: Keep-Alive, Upgrade\r\n\r\n"),
             std::string_view("GET / HTTP/1.1\r\nConnection: close\r\n\r\n"),
             std::string_view("GET / HTTP/1.1\r\nConnection: Upgrade, CLOSE\r\n\r\n"),
             // Only the first Connection field counts.
             std::string_view("GET / HTTP/1.1\r\nConnection: keep-alive\r\nConnection: close\r\n\r\n"),
             std::string_view("GET / HTTP/1.0\r\nConnection: close\r\nConnection: keep-alive\r\n\r\n"),
             std::string_view("HEAD /static/x.js HTTP/1.1\r\n\r\n"),
             std::string_view("BREW /pot HTTP/1.1\r\n\r\n"),
             std::string_view("OPTIONS * HTTP/1.1\r\n\r\n"),
             std::string_view("GET http://localhost:8080/x?y HTTP/1.1\r\n\r\n"),
             std::string_view("GET /a\\b HTTP/1.1\r\n\r\n"),
             std::string_view("POST / HTTP/1.1\r\nContent-Length: 3\r\n\r\nabcGET / HTTP/1.1\r\n\r\n"),
             std::string_view("POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"),
             // Errors: malformed, incomplete, too large.
             std::string_view("GET / HTTP/1.1\r\nBad Field\r\n\r\n"),
             std::string_view("GET / HTTP/9\r\n\r\n"),
             std::string_view("GET / HTTP/1.1\r\nHost: x\r\n"),
             std::string_view(big_head),
             std::string_view(too_long_body),
         }) {
        // Cut to 80 characters, or a failure on the oversized head would print all of it.
        SCOPED_TRACE(raw.substr(0, 80));
        Parsed expected = with_beast_message(raw);
        Parsed actual = with_head_parser(raw);
        EXPECT_EQ(actual.error, expected.error);
        EXPECT_EQ(actual.consumed, expected.consumed);
        EXPECT_EQ(actual.method, expected.method);
        EXPECT_EQ(actual.target, expected.target);
        EXPECT_EQ(actual.version, expected.version);
        EXPECT_EQ(actual.keep_alive, expected.keep_alive);
    }
}

// A chunked body's trailer says nothing about the connection (RFC 9112, 7.1.2), whichever
// Beast hands it over: older ones through the field hook, newer ones through a hook of its own.
TEST(RequestHeadParser, LeavesTheConnectionOpenWhateverATrailerSays) {
    Parsed parsed = with_head_parser(
        "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\nConnection: close\r\n\r\n");
    // Checked first because keep_alive stays false after an error, which would look like a trailer
    // that had closed the connection.
    ASSERT_FALSE(parsed.error) << parsed.error.message();
    EXPECT_TRUE(parsed.keep_alive);
}

}  // namespace
}  // namespace zav
