// The asset table's large bodies, copied once into a sealed in-memory file, so that a
// response can hand the file's pages to the socket with sendfile(2) instead of copying
// the bytes into the socket on every request. It is still memory (a memfd), not a file
// on disk, and the seals make it as immutable as the table itself.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "server/asset_table.h"

namespace zav {

// Bodies at least this long go out with sendfile; smaller ones are copied into the
// socket together with their head in one gathered write, which costs less for them.
inline constexpr std::size_t SENDFILE_MIN_BODY = std::size_t{64} * 1024;

// Where a body's bytes lie in the file.
struct BodyInFile {
    int fd;
    off_t offset;
};

class LargeAssetBodies {
public:
    // Copies every entry of `table` of at least `min_body` bytes into a new sealed memfd.
    // When the file cannot be made, it holds nothing and every body is copied instead.
    LargeAssetBodies(AssetTable table, std::size_t min_body);
    LargeAssetBodies(const LargeAssetBodies&) = delete;
    LargeAssetBodies& operator=(const LargeAssetBodies&) = delete;
    ~LargeAssetBodies();

    // The place of `body` in the file when `body` is exactly one of the copied entries'
    // bytes (the same memory, not merely equal bytes); nothing otherwise.
    std::optional<BodyInFile> find(std::string_view body) const;

    int fd() const { return fd_; }

private:
    struct Entry {
        const char* data;
        std::size_t size;
        off_t offset;
    };
    std::size_t min_body_;
    int fd_ = -1;
    std::vector<Entry> entries_;
};

// The program's own copy of ASSET_TABLE's large bodies, made on the first call; the
// server makes that call as it starts.
const LargeAssetBodies& large_asset_bodies();

}  // namespace zav
