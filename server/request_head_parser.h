// A request parser that keeps only what the server answers by.
#pragma once

#include <boost/beast/core/string_type.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/http/verb.hpp>
#include <boost/beast/version.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace zav {

// Beast's request parser, keeping the method, the target, the version and whether the
// connection stays open; every other field and the body are read and dropped, so that a
// request allocates nothing. The target is copied into storage that the caller reuses
// from one request to the next.
//
// The hooks follow Beast's own signatures, which change between Boost releases: their
// text type is beast::string_view (std::string_view up to Boost 1.80 when asked for,
// boost::core::string_view since), and Boost 1.90 (Beast 359) adds a hook of its own for
// the fields of a chunked body's trailer.
class RequestHeadParser : public boost::beast::http::basic_parser<true> {
public:
    explicit RequestHeadParser(std::string& target_storage) : target_(target_storage) {}

    boost::beast::http::verb method() const { return method_; }
    std::string_view target() const { return target_; }
    unsigned version() const { return version_; }
    // As a parsed message would tell it: HTTP/1.1 stays open unless the first Connection
    // field names "close"; HTTP/1.0 only when it names "keep-alive".
    bool keep_alive() const;

private:
    using error_code = boost::beast::error_code;
    using text = boost::beast::string_view;

    void on_request_impl(boost::beast::http::verb method, text method_string, text target, int version,
                         error_code& error) override;
    void on_response_impl(int, text, int, error_code&) override {}
    void on_field_impl(boost::beast::http::field name, text name_string, text value, error_code& error) override;
#if BOOST_BEAST_VERSION >= 359
    // A trailer says nothing about the connection.
    void on_trailer_field_impl(boost::beast::http::field, text, text, error_code&) override {}
#endif
    void on_header_impl(error_code&) override {}
    void on_body_init_impl(const boost::optional<std::uint64_t>&, error_code&) override {}
    std::size_t on_body_impl(text body, error_code&) override { return body.size(); }
    void on_chunk_header_impl(std::uint64_t, text, error_code&) override {}
    std::size_t on_chunk_body_impl(std::uint64_t, text body, error_code&) override { return body.size(); }
    void on_finish_impl(error_code&) override {}

    std::string& target_;
    boost::beast::http::verb method_ = boost::beast::http::verb::unknown;
    unsigned version_ = 11;
    bool connection_seen_ = false;
    bool connection_close_ = false;
    bool connection_keep_alive_ = false;
};

}  // namespace zav
