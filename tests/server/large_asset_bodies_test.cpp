// The sealed copy of the asset table's large bodies.
#include "server/large_asset_bodies.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <string>

namespace zav {
namespace {

// pread takes an explicit offset, so the position of the shared descriptor plays no part. After a
// short read the expectation fails, but the string still has the full length, with zero bytes in
// its tail.
std::string read_back(const BodyInFile& at, std::size_t length) {
    std::string bytes(length, '\0');
    EXPECT_EQ(::pread(at.fd, bytes.data(), length, at.offset), static_cast<ssize_t>(length));
    return bytes;
}

TEST(LargeAssetBodies, HoldsTheLargeEntriesByTheirOwnBytesOnly) {
    const std::string big_one(5000, 'a');
    const std::string small = "small";
    // Appended rather than concatenated: GCC 12 reports a false array-bounds overflow in
    // std::string's operator+ when GoogleTest comes from the precompiled header.
    const std::string big_two = [] {
        std::string bytes(4096, 'b');
        return bytes.append("end");
    }();
    // Against the limit of 4096, the 5000 and 4099 byte bodies count as large and the 5 byte one
    // does not. The entries refer to the strings above, which must outlive every lookup, since
    // find goes by where the bytes are.
    const std::array<AssetEntry, 3> table{{{"a.js", big_one}, {"b.css", small}, {"c.map", big_two}}};
    LargeAssetBodies bodies(table, 4096);

    // The second large body follows the first in the table, so its read-back also checks that its
    // offset allows for the 5000 bytes before it.
    for (const std::string* entry : {&big_one, &big_two}) {
        std::optional<BodyInFile> at = bodies.find(*entry);
        ASSERT_TRUE(at.has_value());
        EXPECT_EQ(read_back(*at, entry->size()), *entry);
    }
    EXPECT_FALSE(bodies.find(small).has_value()) << "a small entry is copied into the socket instead";
    const std::string equal_elsewhere = big_one;
    EXPECT_FALSE(bodies.find(equal_elsewhere).has_value()) << "only the table's own bytes are in the file";
    // The part is 4999 bytes long, still above the limit, so its size cannot be why it is refused.
    EXPECT_FALSE(bodies.find(std::string_view(big_one).substr(1)).has_value()) << "nor a part of them";
}

TEST(LargeAssetBodies, TheFileIsSealedAgainstEveryChange) {
    const std::string big(8192, 'x');
    const std::array<AssetEntry, 1> table{{{"big.js", big}}};
    LargeAssetBodies bodies(table, 1024);
    ASSERT_GE(bodies.fd(), 0);

    int seals = ::fcntl(bodies.fd(), F_GET_SEALS);
    for (int seal : {F_SEAL_WRITE, F_SEAL_GROW, F_SEAL_SHRINK, F_SEAL_SEAL}) EXPECT_TRUE(seals & seal) << seal;
    EXPECT_EQ(::pwrite(bodies.fd(), "y", 1, 0), -1);
    EXPECT_EQ(::ftruncate(bodies.fd(), 0), -1);
    // Reading the body again shows that neither refused call altered the file.
    EXPECT_EQ(read_back(*bodies.find(big), big.size()), big);
}

TEST(LargeAssetBodies, ATableWithoutLargeEntriesMakesNoFile) {
    const std::array<AssetEntry, 1> table{{{"index.html", "<html></html>"}}};
    LargeAssetBodies bodies(table, 1024);
    EXPECT_EQ(bodies.fd(), -1);
    EXPECT_FALSE(bodies.find(table[0].bytes).has_value());
}

TEST(LargeAssetBodies, TheProgramsCopyHoldsEveryLargeEntryOfItsTable) {
    std::size_t large = 0;
    for (const AssetEntry& entry : ASSET_TABLE) {
        std::optional<BodyInFile> at = large_asset_bodies().find(entry.bytes);
        // The bound is inclusive: a body of exactly SENDFILE_MIN_BODY bytes must be found.
        EXPECT_EQ(at.has_value(), entry.bytes.size() >= SENDFILE_MIN_BODY) << entry.path;
        if (!at) continue;
        ++large;
        EXPECT_EQ(read_back(*at, entry.bytes.size()), entry.bytes) << entry.path;
    }
    // Without this count, a table with no large entry would pass the loop without a single
    // read-back.
    EXPECT_GT(large, 0u) << "the front-end's build has a chunk or map of at least " << SENDFILE_MIN_BODY
                         << " bytes";
}

}  // namespace
}  // namespace zav
