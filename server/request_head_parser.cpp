#include "server/request_head_parser.h"

#include <boost/beast/http/rfc7230.hpp>

namespace zav {

namespace http = boost::beast::http;

void RequestHeadParser::on_request_impl(http::verb method, text, text target, int version, error_code&) {
    method_ = method;
    target_.assign(target.data(), target.size());
    version_ = static_cast<unsigned>(version);
}

void RequestHeadParser::on_field_impl(http::field name, text, text value, error_code&) {
    // Only the first Connection field of the head counts, as with a parsed message's
    // keep_alive(). Beasts before 1.90 bring a chunked body's trailer here too: it says
    // nothing about the connection.
    if (name != http::field::connection || connection_seen_ || is_header_done()) return;
    connection_seen_ = true;
    http::token_list tokens{value};
    connection_close_ = tokens.exists("close");
    connection_keep_alive_ = tokens.exists("keep-alive");
}

bool RequestHeadParser::keep_alive() const {
    if (version_ < 11) return connection_keep_alive_;
    return !connection_close_;
}

}  // namespace zav
