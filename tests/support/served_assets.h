// Entries of the embedded asset table that server tests ask for.
#pragma once

#include <cstddef>
#include <string_view>

#include "server/asset_table.h"

namespace zav::testing_support {

inline std::string_view document() { return *find_asset("index.html"); }

// The largest entry of the table (a source map), for responses that take a while to send.
inline std::string_view largest_entry_path() {
    std::string_view largest;
    std::size_t size = 0;
    for (const AssetEntry& entry : ASSET_TABLE) {
        if (entry.bytes.size() > size) {
            size = entry.bytes.size();
            largest = entry.path;
        }
    }
    return largest;
}

}  // namespace zav::testing_support
