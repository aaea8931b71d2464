// The session's response heads, held against what Beast's serializer writes for the same
// responses.
#include "server/response_head.h"

#include <gtest/gtest.h>

#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/write.hpp>

#include <sstream>
#include <string>
#include <string_view>

namespace zav {
namespace {

namespace http = boost::beast::http;

// The head Beast writes for a response built with these fields in this order.
std::string beast_head(const ResponseHeadFields& f) {
    // With an empty body the stream output is the head alone, even when the Content-Length set
    // below is not zero.
    http::response<http::empty_body> response;
    response.version(f.version);
    response.result(f.status);
    response.set(http::field::date, f.date);
    // An empty type means no Content-Type line at all; setting it regardless would write the field
    // with an empty value.
    if (!f.content_type.empty()) response.set(http::field::content_type, f.content_type);
    response.content_length(f.content_length);
    // Beast adds a Connection field only where the wish differs from the version's default: close
    // for HTTP/1.1, keep-alive for HTTP/1.0. It therefore has to know the version by now.
    response.keep_alive(f.keep_alive);
    std::ostringstream out;
    out << response;
    return out.str();
}

TEST(ResponseHead, HasTheBytesBeastWritesForEveryKindOfAnswer) {
    constexpr std::string_view DATE = "Thu, 17 Dec 2026 01:14:34 GMT";
    // Beast writes a version as major times ten plus minor, so 11 is HTTP/1.1. The loops cover 180
    // combinations, with lengths of one, two and six digits.
    for (unsigned version : {10u, 11u}) {
        for (unsigned status : {200u, 400u, 404u, 413u, 431u}) {
            for (std::string_view type : {"text/html", "application/octet-stream", ""}) {
                for (std::size_t length : {0ul, 13ul, 700832ul}) {
                    for (bool keep_alive : {true, false}) {
                        ResponseHeadFields fields{version, status, DATE, type, length, keep_alive};
                        SCOPED_TRACE(testing::Message() << version << ' ' << status << " \"" << type << "\" "
                                                        << length << ' ' << keep_alive);
                        ResponseHeadBuffer buffer;
                        EXPECT_EQ(format_response_head(buffer, fields), beast_head(fields));
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace zav
