// What the local server answers to a request: a file of the asset table or "not found".
#pragma once

#include <string_view>

namespace zav {

inline constexpr std::string_view NOT_FOUND_BODY = "404 Not found";
inline constexpr std::string_view FALLBACK_CONTENT_TYPE = "application/octet-stream";

struct AssetResponse {
    unsigned status;                // 200 or 404
    std::string_view content_type;  // empty: no Content-Type header
    std::string_view body;          // refers to the asset table's bytes or a constant
};

// The Content-Type value for a file path, chosen by its extension (case-insensitive).
std::string_view content_type_for(std::string_view file_path);

// Answers a request by its URI path as the client sent it (query already removed,
// not decoded). "/" is the document; every other path names a table entry.
AssetResponse handle_asset_request(std::string_view uri_path);

// The path of a request target as sent, without its query: origin-form targets as they
// are, absolute-form targets ("http://host/x") by their path, an empty path as "/".
// Other forms ("*", "host:port") come back unchanged and do not begin with "/".
std::string_view request_target_path(std::string_view target);

}  // namespace zav
