// The head of an answer, written straight into a buffer of the session's own.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace zav {

// Room for every head the server writes: the longest status line, the fixed-length date,
// a content type from the MIME table and a 20-digit length take well under half of it.
inline constexpr std::size_t RESPONSE_HEAD_CAPACITY = 512;
using ResponseHeadBuffer = std::array<char, RESPONSE_HEAD_CAPACITY>;

struct ResponseHeadFields {
    unsigned version;               // the request's: 10 for HTTP/1.0, 11 for HTTP/1.1
    unsigned status;                // with the standard reason phrase
    std::string_view date;          // the Date value
    std::string_view content_type;  // empty: no Content-Type field
    std::size_t content_length;
    bool keep_alive;  // whether the connection stays open after this answer
};

// Writes the status line, Date, Content-Type (when there is one), Content-Length and the
// Connection field the version calls for ("keep-alive" on a kept HTTP/1.0 connection,
// "close" on an HTTP/1.1 one that ends), then the empty line, and returns the bytes
// written. These are the bytes Beast's serializer writes for a response whose fields
// were set in that order, without building a field list per request.
std::string_view format_response_head(ResponseHeadBuffer& out, const ResponseHeadFields& fields);

}  // namespace zav
