/*
 * Builds a response head by appending pieces to the caller's fixed buffer, without allocating.
 * format_response_head() drives a HeadWriter, whose text() does the copying and bounds check for
 * its other writers too. The returned view points into that buffer, so it holds only until the
 * buffer is reused.
 */
#include "server/response_head.h"

#include <boost/beast/http/status.hpp>

#include <charconv>
#include <cstring>

#include "common/fatal.h"

namespace zav {
namespace {

class HeadWriter {
public:
    explicit HeadWriter(ResponseHeadBuffer& out) : out_(out) {}

    void text(std::string_view s) {
        // used_ never passes the buffer's size, so this subtraction cannot wrap.
        if (s.size() > out_.size() - used_) fatal("a response head outgrew its buffer");
        std::memcpy(out_.data() + used_, s.data(), s.size());
        used_ += s.size();
    }
    // The units digit of `value`, whatever its other digits.
    void digit(unsigned value) { text(std::string_view(&DIGITS[value % 10], 1)); }
    void number(std::size_t value) {
        // Twenty digits fit the largest 64-bit value, so to_chars cannot run out of room.
        char digits[20];
        auto [end, error] = std::to_chars(std::begin(digits), std::end(digits), value);
        text({digits, static_cast<std::size_t>(end - digits)});
    }
    void field(std::string_view name, std::string_view value) {
        text(name);
        text(": ");
        text(value);
        text("\r\n");
    }
    std::string_view written() const { return {out_.data(), used_}; }

private:
    static constexpr char DIGITS[] = "0123456789";
    ResponseHeadBuffer& out_;
    std::size_t used_ = 0;
};

}  // namespace

std::string_view format_response_head(ResponseHeadBuffer& out, const ResponseHeadFields& fields) {
    HeadWriter head(out);
    head.text("HTTP/");
    head.digit(fields.version / 10);
    head.text(".");
    head.digit(fields.version % 10);
    head.text(" ");
    // digit() writes only the units digit (`% 10`) of what it is given, so `status / 10`
    // gives the tens and `status` the units.
    head.digit(fields.status / 100);
    // For 404 this passes 40, written as 0.
    head.digit(fields.status / 10);
    head.digit(fields.status);
    head.text(" ");
    head.text(boost::beast::http::obsolete_reason(static_cast<boost::beast::http::status>(fields.status)));
    head.text("\r\n");

    head.field("Date", fields.date);
    if (!fields.content_type.empty()) head.field("Content-Type", fields.content_type);
    head.text("Content-Length: ");
    head.number(fields.content_length);
    head.text("\r\n");
    // HTTP/1.0 closes by default and HTTP/1.1 stays open; the field appears only when the answer
    // departs from that.
    if (fields.version < 11 && fields.keep_alive) head.field("Connection", "keep-alive");
    if (fields.version >= 11 && !fields.keep_alive) head.field("Connection", "close");
    head.text("\r\n");
    return head.written();
}

}  // namespace zav
