// The front-end's build output, compiled into the program.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace zav {

struct AssetEntry {
    std::string_view path;   // relative to the build output, "/" separators, no leading "/"
    std::string_view bytes;  // the file exactly as the build wrote it
};

using AssetTable = std::span<const AssetEntry>;

// Generated at build time from the front-end's output directory.
extern const AssetTable ASSET_TABLE;

// The bytes of the entry whose path equals `key` exactly (case-sensitive), or nothing.
std::optional<std::string_view> find_asset(std::string_view key);

}  // namespace zav
