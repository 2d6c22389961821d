// The SQLite store's board order in memory against a sorted set: inserts,
// erases and counts in every mix, through run splits and emptied runs.
#include <gtest/gtest.h>

#include <random>
#include <service/sqlite_ranks.hpp>
#include <set>

namespace service {
namespace {

std::int64_t referenceBefore(const std::set<RankKey>& keys, const RankKey& key) {
    return std::distance(keys.begin(), keys.lower_bound(key));
}

// Keys with few distinct high words, as boards of many equal scores have.
RankKey randomKey(std::mt19937_64& random, int spread) {
    return {random() % static_cast<std::uint64_t>(spread), random() % 4096};
}

void expectSame(const RankList& list, const std::set<RankKey>& reference, std::mt19937_64& random, int spread) {
    ASSERT_EQ(list.size(), static_cast<std::int64_t>(reference.size()));
    for (int probe = 0; probe < 200; ++probe) {
        const RankKey key = randomKey(random, spread);
        ASSERT_EQ(list.countBefore(key), referenceBefore(reference, key));
        ASSERT_EQ(list.contains(key), reference.count(key) == 1);
    }
    std::int64_t index = 0;
    for (const RankKey& key : reference) {  // every held key at its place
        if (index % 7 == 0) {
            ASSERT_EQ(list.countBefore(key), index);
        }
        ++index;
    }
}

TEST(SqliteRanks, CountsMatchASortedSetThroughInsertsAndErases) {
    struct Case {
        const char* name;
        int filled;      // keys appended in order first
        int operations;  // then random inserts and erases
        int eraseShare;  // in percent
        int spread;      // distinct high words
    };
    const Case cases[] = {
        {"empty start, inserts only", 0, 5000, 0, 1000},
        {"filled, balanced", 6000, 8000, 50, 50},
        {"filled, drained", 3000, 9000, 90, 10},
        {"one high word (all ties)", 2000, 4000, 40, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937_64 random(7);
        RankList list;
        std::set<RankKey> reference;
        while (static_cast<int>(reference.size()) < c.filled) reference.insert(randomKey(random, c.spread));
        for (const RankKey& key : reference) list.append(key);
        expectSame(list, reference, random, c.spread);
        for (int i = 0; i < c.operations; ++i) {
            const RankKey key = randomKey(random, c.spread);
            if (static_cast<int>(random() % 100) < c.eraseShare) {
                // Mostly keys that are held, so that runs empty out.
                const RankKey target =
                    reference.empty() ? key : *std::next(reference.begin(), static_cast<long>(random() % reference.size()));
                EXPECT_EQ(list.erase(target), reference.erase(target) == 1);
                EXPECT_EQ(list.erase(target), false);
            } else if (reference.insert(key).second) {
                list.insert(key);
            }
            if (i % 1000 == 0) expectSame(list, reference, random, c.spread);
        }
        expectSame(list, reference, random, c.spread);
    }
}

TEST(SqliteRanks, KeysCompareAsTheirBytes) {
    const std::string low("\x00\x00\x00\x00\x00\x00\x00\x01\xff\xff\xff\xff\xff\xff\xff\xff", 16);
    const std::string high("\x00\x00\x00\x00\x00\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00\x00", 16);
    const std::string top("\xff\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 16);
    EXPECT_LT(RankKey::of(low), RankKey::of(high));
    EXPECT_LT(RankKey::of(high), RankKey::of(top));
    EXPECT_EQ(RankKey::of(low).high, 1u);
    EXPECT_EQ(RankKey::of(low).low, ~std::uint64_t{0});
}

}  // namespace
}  // namespace service
