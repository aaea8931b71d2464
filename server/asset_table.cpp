#include "server/asset_table.h"

namespace zav {

std::optional<std::string_view> find_asset(std::string_view key) {
    // A linear scan: the table holds a handful of entries, and string_view's equality
    // compares the lengths before the bytes.
    for (const AssetEntry& entry : ASSET_TABLE) {
        if (entry.path == key) return entry.bytes;
    }
    return std::nullopt;
}

}  // namespace zav
