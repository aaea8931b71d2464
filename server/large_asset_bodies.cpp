/*
 * Lays the table's long bodies back to back in one memfd and later turns a body's address into its
 * offset there. Offsets are assigned in the first loop and the bytes written in the second, so
 * both must keep the same order. fd_ stays -1 unless writing and sealing both succeed, and find()
 * then returns nothing.
 */
#include "server/large_asset_bodies.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "common/write_all.h"

namespace zav {

LargeAssetBodies::LargeAssetBodies(AssetTable table, std::size_t min_body) : min_body_(min_body) {
    std::vector<Entry> entries;
    off_t end = 0;
    for (const AssetEntry& entry : table) {
        if (entry.bytes.size() < min_body) continue;
        entries.push_back({entry.bytes.data(), entry.bytes.size(), end});
        // Bodies of 70000 and 80000 bytes get offsets 0 and 70000, leaving end at 150000.
        end += static_cast<off_t>(entry.bytes.size());
    }
    if (entries.empty()) return;

    int fd = ::memfd_create("zav-assets", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return;
    bool failed = false;
    for (const Entry& entry : entries) failed = failed || write_all(fd, {entry.data, entry.size}).has_value();
    // Sealed, nobody can change the bytes under a response, whoever holds the descriptor.
    if (failed || ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
        ::close(fd);
        return;
    }
    fd_ = fd;
    entries_ = std::move(entries);
}

LargeAssetBodies::~LargeAssetBodies() {
    if (fd_ >= 0) ::close(fd_);
}

std::optional<BodyInFile> LargeAssetBodies::find(std::string_view body) const {
    if (fd_ < 0 || body.size() < min_body_) return std::nullopt;
    for (const Entry& entry : entries_) {
        if (entry.data == body.data() && entry.size == body.size()) {
            return BodyInFile{.fd = fd_, .offset = entry.offset};
        }
    }
    return std::nullopt;
}

const LargeAssetBodies& large_asset_bodies() {
    // Built once even when several threads make the first call together.
    static const LargeAssetBodies bodies(ASSET_TABLE, SENDFILE_MIN_BODY);
    return bodies;
}

}  // namespace zav
