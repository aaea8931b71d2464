/*
 * Turns a request target into an answer from the compiled-in asset table. `request_target_path`
 * reduces the target to its path, and `handle_asset_request` makes a table key from such a path,
 * looks it up and picks the content type by extension. Results are views into the table, constants
 * or the caller's target, so nothing here owns the bytes it returns.
 */
#include "server/asset_request.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <utility>

#include "server/asset_table.h"

namespace zav {
namespace {

// A common MIME table by extension; the first type listed for an extension wins.
constexpr std::array<std::pair<std::string_view, std::string_view>, 22> MIME_TYPES{{
    {"css", "text/css"},
    {"gif", "image/gif"},
    {"htm", "text/html"},
    {"html", "text/html"},
    {"ico", "image/x-icon"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"js", "application/javascript"},
    {"json", "application/json"},
    {"map", "text/plain"},
    {"mjs", "application/javascript"},
    {"otf", "font/otf"},
    {"pdf", "application/pdf"},
    {"png", "image/png"},
    {"svg", "image/svg+xml"},
    {"ttf", "font/ttf"},
    {"txt", "text/plain"},
    {"wasm", "application/wasm"},
    {"webp", "image/webp"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"xml", "text/xml"},
}};

// The lambda takes unsigned char because std::tolower is undefined for negative values other than
// EOF. Texts of different lengths compare unequal.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b,
                              [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

// Without a slash, rfind gives npos and adding 1 wraps to 0, so the whole path is the name.
// "a/b.tar.gz" yields "gz", while ".profile" and "a." yield nothing.
std::string_view extension_of(std::string_view file_path) {
    std::string_view name = file_path.substr(file_path.rfind('/') + 1);
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

bool is_absolute_form(std::string_view target) {
    std::size_t scheme_end = target.find("://");
    if (scheme_end == std::string_view::npos || scheme_end == 0) return false;
    if (!std::isalpha(static_cast<unsigned char>(target[0]))) return false;
    return std::ranges::all_of(target.substr(0, scheme_end), [](unsigned char c) {
        return std::isalnum(c) || c == '+' || c == '-' || c == '.';
    });
}

}  // namespace

std::string_view content_type_for(std::string_view file_path) {
    std::string_view extension = extension_of(file_path);
    if (extension.empty()) return FALLBACK_CONTENT_TYPE;
    for (const auto& [known, type] : MIME_TYPES) {
        if (equals_ignoring_case(extension, known)) return type;
    }
    return FALLBACK_CONTENT_TYPE;
}

std::string_view request_target_path(std::string_view target) {
    std::string_view path = target.substr(0, target.find('?'));
    if (is_absolute_form(path)) {
        std::string_view after_scheme = path.substr(path.find("://") + 3);
        std::size_t path_start = after_scheme.find('/');
        path = path_start == std::string_view::npos ? std::string_view{} : after_scheme.substr(path_start);
    }
    return path.empty() ? std::string_view("/") : path;
}

// The first character is dropped without a look at it, so the path should begin with "/":
// "/css/a.js" becomes the key "css/a.js".
AssetResponse handle_asset_request(std::string_view uri_path) {
    std::string_view file_path =
        uri_path.empty() || uri_path == "/" ? std::string_view("index.html") : uri_path.substr(1);

    // Backslashes count as separators. Only such keys need a copy of their own.
    std::optional<std::string_view> bytes;
    if (file_path.find('\\') == std::string_view::npos) {
        bytes = find_asset(file_path);
    } else {
        // The copy may die with this block, because the bytes found belong to the table entry and
        // not to the key.
        std::string key(file_path);
        std::ranges::replace(key, '\\', '/');
        bytes = find_asset(key);
    }

    if (!bytes) return {.status = 404, .content_type = {}, .body = NOT_FOUND_BODY};
    return {.status = 200, .content_type = content_type_for(file_path), .body = *bytes};
}

}  // namespace zav
