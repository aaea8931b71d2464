// The compiled-in table against the front-end's build output on disk.
#include "server/asset_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "server/asset_request.h"

namespace zav {
namespace {

namespace fs = std::filesystem;

// Compares the compiled-in table with the directory ZAV_FRONTEND_DIST, whose files are read into a
// map keyed by relative path and looked up one by one with find_asset. The other tests leave the
// disk alone: one requests each table entry through handle_asset_request, the other looks up the
// paths quoted in asset-manifest.json.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Keys are relative with forward slashes, so js/a.js under the root becomes "js/a.js", the form
// find_asset is given.
std::map<std::string, std::string> files_of_build_output() {
    std::map<std::string, std::string> files;
    const fs::path root(ZAV_FRONTEND_DIST);
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file())
            files[entry.path().lexically_relative(root).generic_string()] = read_file(entry.path());
    }
    return files;
}

TEST(AssetTable, HoldsEveryFileOfTheBuildOutputByteForByteAndNothingElse) {
    const auto files = files_of_build_output();
    ASSERT_FALSE(files.empty());
    // With each file found below, equal counts leave no room for an extra or duplicate entry.
    EXPECT_EQ(ASSET_TABLE.size(), files.size());
    for (const auto& [path, bytes] : files) {
        std::optional<std::string_view> entry = find_asset(path);
        ASSERT_TRUE(entry) << path;
        EXPECT_TRUE(*entry == bytes) << path << " differs from the file on disk";
    }
}

TEST(AssetTable, EveryEntryIsServedWithItsContentType) {
    for (const AssetEntry& entry : ASSET_TABLE) {
        SCOPED_TRACE(std::string(entry.path));
        EXPECT_FALSE(entry.path.starts_with('/'));
        EXPECT_EQ(entry.path.find('\\'), std::string_view::npos);
        AssetResponse response = handle_asset_request("/" + std::string(entry.path));
        EXPECT_EQ(response.status, 200u);
        // Compares addresses, not contents: the body must point into the table itself, so a copy
        // fails.
        EXPECT_EQ(response.body.data(), entry.bytes.data());
        EXPECT_EQ(response.content_type, content_type_for(entry.path));
        // A type missing from content_type_for would pass the line above, as both sides fall back
        // alike.
        EXPECT_NE(response.content_type, FALLBACK_CONTENT_TYPE);
    }
}

TEST(AssetTable, HoldsEveryFileTheManifestNames) {
    std::optional<std::string_view> manifest = find_asset("asset-manifest.json");
    ASSERT_TRUE(manifest);
    const std::string text(*manifest);
    // The capture drops the leading slash: "/js/a.js" yields js/a.js.
    const std::regex served_url("\"/([^\"]+)\"");
    int named = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), served_url); it != std::sregex_iterator();
         ++it) {
        ++named;
        EXPECT_TRUE(find_asset((*it)[1].str())) << (*it)[1].str();
    }
    // Without a match the loop would check nothing and pass.
    EXPECT_GT(named, 0);
    EXPECT_TRUE(find_asset("index.html"));
}

}  // namespace
}  // namespace zav
