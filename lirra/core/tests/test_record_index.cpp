#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "util/name_table.h"
#include "util/record_index.h"

using namespace lirra;

namespace {

// Records kept beside the index the way its tables keep theirs: numbered in entry order, each
// with the hash it was entered with.
struct Records {
    util::RecordIndex index{4};
    std::vector<std::pair<std::string, uint64_t>> records;

    int64_t find(const std::string& key, uint64_t hash) const {
        return index.find(hash, [&](uint32_t n) { return records[n].first == key; });
    }
    uint32_t add(std::string key, uint64_t hash) {
        records.emplace_back(std::move(key), hash);
        return index.add(hash, [&](uint32_t n) { return records[n].second; });
    }
    std::pair<uint32_t, bool> find_or_add(const std::string& key, uint64_t hash) {
        const auto found = index.find_or_add(
            hash, [&](uint32_t n) { return records[n].first == key; },
            [&](uint32_t n) { return records[n].second; });
        if (found.second) records.emplace_back(key, hash);
        return found;
    }
};

// Keys whose hashes share a slot (the high bits), or the whole hash, or that sit in the last
// slot so that their probe wraps to the first: each is found as its own record through the
// growths of the index, and a key never entered is absent even where its hash is taken.
TEST(RecordIndex, TellsCollidingKeysApartThroughGrowth) {
    constexpr uint64_t kTop = uint64_t{0xF} << 60;
    const struct {
        const char* what;
        uint64_t (*hash)(int i);
    } cases[] = {
        {"same slot, tags differ", [](int i) { return kTop | static_cast<uint64_t>(i); }},
        {"same hash", [](int) { return kTop | 7; }},
        {"same tag, slots differ",
         [](int i) { return (static_cast<uint64_t>(i) << 40) | 0x1234; }},
        {"name hashes", [](int i) { return util::name_hash("$name-" + std::to_string(i)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Records t;
        EXPECT_EQ(t.find("k0", c.hash(0)), util::RecordIndex::kAbsent);
        // From 4 slots to 512: each growth crosses the half-full limit.
        for (int i = 0; i < 200; ++i) {
            ASSERT_EQ(t.add("k" + std::to_string(i), c.hash(i)), static_cast<uint32_t>(i));
            ASSERT_EQ(t.find("k0", c.hash(0)), 0) << "after " << i;
            ASSERT_EQ(t.find("k" + std::to_string(i), c.hash(i)), i);
        }
        EXPECT_EQ(t.index.size(), 200u);
        EXPECT_EQ(t.find("absent", c.hash(3)), util::RecordIndex::kAbsent);
        EXPECT_EQ(t.find("k3", c.hash(3) ^ (uint64_t{1} << 63) ^ 1), util::RecordIndex::kAbsent);
        // The one-probe form finds an entered key and enters an absent one, growing as needed.
        for (int i = 0; i < 200; i += 37)
            EXPECT_EQ(t.find_or_add("k" + std::to_string(i), c.hash(i)),
                      std::make_pair(static_cast<uint32_t>(i), false));
        for (int i = 200; i < 300; ++i)
            ASSERT_EQ(t.find_or_add("k" + std::to_string(i), c.hash(i)),
                      std::make_pair(static_cast<uint32_t>(i), true));
        for (int i = 0; i < 300; ++i) EXPECT_EQ(t.find("k" + std::to_string(i), c.hash(i)), i);

        // Emptied, the index numbers records from 0 again and knows none of the old ones.
        t.index.clear();
        t.records.clear();
        EXPECT_EQ(t.find("k0", c.hash(0)), util::RecordIndex::kAbsent);
        EXPECT_EQ(t.add("k1", c.hash(1)), 0u);
        EXPECT_EQ(t.find("k1", c.hash(1)), 0);
        EXPECT_EQ(t.find("k0", c.hash(0)), util::RecordIndex::kAbsent);
    }
}

}  // namespace
