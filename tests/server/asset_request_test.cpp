/*
 * Checks the functions that turn a request into an answer, without a server or a socket: the
 * request target is reduced to a path, the path is looked up among the table's entries, and the
 * entry's name decides the content type. The application chunk's name varies between builds, so
 * the tests search the table for it and derive their paths from the result. Most checks are lists
 * of inputs with the expected result, including near misses that must not be found.
 */
#include "server/asset_request.h"

#include <gtest/gtest.h>

#include <string>

#include "server/asset_table.h"

namespace zav {
namespace {

// The application chunk's path, whatever hash this build gave it.
std::string application_chunk_path() {
    for (const AssetEntry& entry : ASSET_TABLE) {
        // Requiring the name to end in ".js" leaves out the chunk's source map, which ends in
        // ".js.map". The first match wins.
        if (entry.path.starts_with("static/js/") && entry.path.ends_with(".js") &&
            entry.path.find("main") != std::string_view::npos) {
            return std::string(entry.path);
        }
    }
    // Marks the test as failed but lets it go on, so a usable path still has to be returned.
    ADD_FAILURE() << "the table holds no application chunk";
    return "static/js/missing.js";
}

std::string with_backslashes(std::string path) {
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
}

// For example, "static/js/a.js" becomes "static%2Fjs%2Fa.js".
std::string percent_encoded_slashes(const std::string& path) {
    std::string encoded;
    for (char c : path) encoded += c == '/' ? std::string("%2F") : std::string(1, c);
    return encoded;
}

TEST(HandleAssetRequest, AnswersTableEntriesAndNotFoundForEverythingElse) {
    const std::string chunk = application_chunk_path();
    struct Case {
        std::string uri_path;
        std::string expected_entry;  // empty: 404
    };
    // Backslashes count as slashes, but percent escapes are not decoded, letter case matters, and
    // doubled slashes or "." components are not cleaned up. An entry whose expected name is empty
    // stands for a 404.
    const Case cases[] = {
        {"/", "index.html"},
        {"/index.html", "index.html"},
        {"/" + chunk, chunk},
        {"/" + chunk + ".map", chunk + ".map"},
        {"/" + with_backslashes(chunk), chunk},
        {"/" + percent_encoded_slashes(chunk), ""},
        {"/INDEX.HTML", ""},
        {"//index.html", ""},
        {"/static/js/", ""},
        {"/./index.html", ""},
        {"/signin", ""},
        {"/favicon.ico", ""},
        {"/index.html/", ""},
        {"/%69ndex.html", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri_path);
        AssetResponse response = handle_asset_request(c.uri_path);
        if (c.expected_entry.empty()) {
            EXPECT_EQ(response.status, 404u);
            EXPECT_EQ(response.body, "404 Not found");
            EXPECT_EQ(response.body.size(), 13u);
            EXPECT_TRUE(response.content_type.empty());
        } else {
            std::optional<std::string_view> bytes = find_asset(c.expected_entry);
            ASSERT_TRUE(bytes);
            EXPECT_EQ(response.status, 200u);
            EXPECT_EQ(response.content_type, content_type_for(c.expected_entry));
            // Served in place: the body is the table's own bytes, not a copy.
            EXPECT_EQ(response.body.data(), bytes->data());
            EXPECT_EQ(response.body.size(), bytes->size());
        }
    }
}

TEST(HandleAssetRequest, DocumentIsHtmlAndSourceMapsArePlainText) {
    EXPECT_EQ(handle_asset_request("/").content_type, "text/html");
    const std::string chunk = application_chunk_path();
    EXPECT_EQ(handle_asset_request("/" + chunk).content_type, "application/javascript");
    EXPECT_EQ(handle_asset_request("/" + chunk + ".map").content_type, "text/plain");
}

// Only the text after the last dot of the last component counts, in any letter case:
// "main.0123abcd.js.map" is judged by "map", while "dir.js/file" has no extension. A leading or
// trailing dot gives none either.
TEST(ContentTypeFor, ChoosesByTheLastComponentsExtension) {
    const std::pair<std::string, std::string> cases[] = {
        {"index.html", "text/html"},
        {"asset-manifest.json", "application/json"},
        {"logo.png", "image/png"},
        {"logo.svg", "image/svg+xml"},
        {"static/css/main.0123abcd.css", "text/css"},
        {"static/js/main.0123abcd.js", "application/javascript"},
        {"static/js/main.0123abcd.js.map", "text/plain"},
        {"static/js/vendor.0123abcd.js.LICENSE.txt", "text/plain"},
        {"INDEX.HTML", "text/html"},
        {"Script.Js", "application/javascript"},
        {"README", "application/octet-stream"},
        {".hidden", "application/octet-stream"},
        {"archive.tar.zz", "application/octet-stream"},
        {"trailing.", "application/octet-stream"},
        {"dir.js/file", "application/octet-stream"},
        {"", "application/octet-stream"},
    };
    for (const auto& [path, type] : cases) {
        EXPECT_EQ(content_type_for(path), type) << path;
    }
}

// The query starts at the first question mark, so "?x=1?y=2" goes as a whole. An absolute target
// without a path yields "/", while "*" and "localhost:8080" come back unchanged.
TEST(RequestTargetPath, DropsTheQueryAndTakesThePathOfAbsoluteTargets) {
    const std::pair<std::string, std::string> cases[] = {
        {"/", "/"},
        {"/?lang=en", "/"},
        {"/index.html?x=1?y=2", "/index.html"},
        {"/a%2Fb", "/a%2Fb"},
        {"http://localhost:8080/index.html?q", "/index.html"},
        {"http://localhost:8080", "/"},
        {"http://localhost:8080?q", "/"},
        {"*", "*"},
        {"localhost:8080", "localhost:8080"},
    };
    for (const auto& [target, path] : cases) {
        EXPECT_EQ(request_target_path(target), path) << target;
    }
}

}  // namespace
}  // namespace zav
