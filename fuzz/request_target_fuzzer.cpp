// Any request target through the mapping from target to answer: the path the session
// takes from the target, and the asset handler's answer for it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "server/asset_request.h"
#include "server/asset_table.h"

namespace {

[[noreturn]] void broken(const char* what, std::string_view target) {
    std::fprintf(stderr, "request target fuzzer: %s (target of %zu bytes)\n", what, target.size());
    std::abort();
}

bool inside(std::string_view part, std::string_view whole) {
    const char* begin = whole.data();
    return part.data() >= begin && part.data() + part.size() <= begin + whole.size();
}

bool is_header_value(std::string_view value) {
    for (unsigned char c : value) {
        if (c != '\t' && (c < 32 || c == 127)) return false;
    }
    return true;
}

bool is_table_entry(std::string_view bytes) {
    for (const zav::AssetEntry& entry : zav::ASSET_TABLE) {
        if (entry.bytes.data() == bytes.data() && entry.bytes.size() == bytes.size()) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string target(reinterpret_cast<const char*>(data), size);

    const std::string_view path = zav::request_target_path(target);
    // The path is a piece of the target as sent (or "/" for an empty one) without query.
    if (path != "/" && !inside(path, target)) broken("the path is not part of the target", target);
    if (path.find('?') != std::string_view::npos) broken("the path keeps the query", target);
    if (path.empty()) broken("an empty path", target);
    if (!path.starts_with('/')) {
        // Only targets that are neither origin-form nor absolute-form lack the slash.
        if (target.starts_with('/')) broken("an origin-form target lost its slash", target);
        return 0;
    }

    const zav::AssetResponse answer = zav::handle_asset_request(path);
    if (answer.status == 404) {
        if (answer.body != zav::NOT_FOUND_BODY || !answer.content_type.empty()) {
            broken("a malformed not-found answer", target);
        }
        return 0;
    }
    if (answer.status != 200) broken("a status other than 200 or 404", target);
    // Found: the bytes are a table entry served in place, under the entry's own name
    // ("/" names the document; backslashes count as slashes).
    if (!is_table_entry(answer.body)) broken("a body that is not a table entry in place", target);
    std::string key = path == "/" ? std::string("index.html") : std::string(path.substr(1));
    for (char& c : key) {
        if (c == '\\') c = '/';
    }
    const auto expected = zav::find_asset(key);
    if (!expected || expected->data() != answer.body.data()) broken("the wrong entry", target);
    if (answer.content_type.empty() || !is_header_value(answer.content_type)) {
        broken("a found entry without a valid content type", target);
    }
    return 0;
}
