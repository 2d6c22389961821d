// What the service accepts, its hashes and slots against published vectors,
// the score encoding of the Redis store, the write limiter and the ad catalogue.
#include <service/ad_catalogue.hpp>
#include <service/rate_limiter.hpp>
#include <service/redis_client.hpp>
#include <service/redis_store.hpp>
#include <service/token.hpp>
#include <service/validation.hpp>

#include <gtest/gtest.h>

#include <limits>
#include <set>

namespace service {
namespace {

// Calls the service's building blocks directly, with no Service or open store, and compares each
// answer with a table row or a known value. The id and name checks, hashes, slots and score keys
// depend on their input alone, while RateLimiter is handed its time points, so the refill is
// tested without waiting. AdCatalogue is read once from the shipped assets and otherwise from JSON
// written inline. The tests share no state and may run in any order.
TEST(Validation, Ids) {
    // The length limit is inclusive: 64 characters pass and 65 fail. The row with an embedded NUL
    // gives its size, since a plain literal would end at the NUL and test the valid id "a"
    // instead.
    const std::pair<std::string, bool> cases[] = {
        {"main", true},       {"level.10_best-A", true}, {std::string(64, 'a'), true}, {"", false},
        {std::string(65, 'a'), false}, {"a/b", false},   {"..", true}, {"a b", false}, {"a%2F", false},
        {"{tag}", false},     {"é", false},               {std::string("a\0b", 3), false}, {"a:b", false}};
    for (const auto& [id, ok] : cases) EXPECT_EQ(isValidId(id), ok) << id;
}

TEST(Validation, Names) {
    // Length counts characters, not bytes: 24 two-byte characters take 48 bytes and still pass,
    // while 25 single-byte ones fail. Some literals are split after an escape because a hex escape
    // takes in every hex digit that follows, so the A of "Ann" would be read as part of it.
    const std::pair<std::string, bool> cases[] = {
        {"Ann", true},
        {"Zoë 😀", true},
        {std::string(24, 'x'), true},
        {std::string(25, 'x'), false},
        {"ééééééééééééééééééééééé\xc3\xa9", true},  // 24 two-byte characters
        {"", false},
        {"tab\there", false},
        {"new\nline", false},
        {"\x7f", false},
        {"\xc2\x85", false},        // C1 control
        {"\xff\xfe", false},        // not UTF-8
        {"\xc0\xaf", false},        // overlong
        {"\xed\xa0\x80", false},    // surrogate
        {"\xe2\x82", false},        // cut short
        {"Ann\xe2\x80\xae" "nnA", false},  // U+202E right-to-left override
        {"\xe2\x81\xa6" "Ann", false},     // U+2066 left-to-right isolate
        {"A\xe2\x80\x8f" "nn", false},     // U+200F right-to-left mark
        {"An\xe2\x80\x8b" "n", false},     // U+200B zero-width space
        {"An\xe2\x80\x8d" "n", false},     // U+200D zero-width joiner
        {"\xef\xbb\xbf" "Ann", false},     // U+FEFF byte-order mark
        {"An\xc2\xad" "n", false},          // U+00AD soft hyphen
        {"\xe3\x85\xa4", false},           // U+3164 Hangul filler
        {"Ann\xf3\xa0\x80\x81", false},   // U+E0001 language tag
        {"Ann\xef\xb8\x8f", false},        // U+FE0F variation selector
        {"\xd8\xb9\xd9\x84\xd9\x8a", true},  // Arabic letters keep their own direction
        {"\xe5\xbc\xa0\xe4\xbc\x9f", true},  // CJK
    };
    for (const auto& [name, ok] : cases) EXPECT_EQ(isValidName(name), ok) << name;
}

// Sessions are found by the sha256Hex of their token, so a change in the digest, or even in its
// letter case, would leave stored tokens unmatched.
TEST(Token, HashesMatchPublishedVectors) {
    EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha1Hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(Token, TokensAreLongAndDistinct) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string token = newToken();
        ASSERT_EQ(token.size(), 64u);  // 256 bits
        ASSERT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
        seen.insert(token);
    }
    // A repeated token would merge with its twin in the set and leave fewer than 200.
    EXPECT_EQ(seen.size(), 200u);
}

TEST(RedisKeySlot, MatchesTheSlotsRedisComputes) {
    // 0x31C3 is 12739, already below the 16384 slots, so the modulo leaves it unchanged.
    EXPECT_EQ(redisKeySlot("123456789"), 0x31C3 % 16384);
    EXPECT_EQ(redisKeySlot("foo"), 12182);
    // Only the text inside the first braces is hashed. Keys with the same tag therefore share a
    // slot, which a cluster demands of commands that touch several keys, such as a board's rank
    // and best.
    EXPECT_EQ(redisKeySlot("{user1000}.following"), redisKeySlot("user1000"));
    EXPECT_EQ(redisKeySlot("zz:{lb:main}:rank"), redisKeySlot("zz:{lb:main}:best"));
    EXPECT_EQ(redisKeySlot("foo{}{bar}"), redisKeySlot("foo{}{bar}"));  // empty tag: whole key
    // A later tag does not stand in for an empty first one.
    EXPECT_NE(redisKeySlot("foo{}{bar}"), redisKeySlot("bar"));
}

TEST(RedisEndpoints, ParsesLists) {
    auto list = parseRedisEndpoints("127.0.0.1:7000,localhost:7001");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].host, "localhost");
    EXPECT_EQ(list[1].port, 7001);
    // One bad entry rejects the whole list: "h:7000," starts with a good endpoint but yields
    // nothing. Ports 0 and 70000 are numbers, yet outside the usable range.
    for (const char* bad : {"", "host", "host:", ":7000", "h:0", "h:70000", "h:7000,", "h:70x"})
        EXPECT_TRUE(parseRedisEndpoints(bad).empty()) << bad;
}

TEST(RedisScoreKey, OrdersBytesByDescendingScoreOverTheWholeRange) {
    // Must stay in descending order, since the loop compares neighbours. Redis sorted-set scores
    // are doubles, exact for every whole number only up to 2^53, so the larger values show that
    // the key keeps all 64 bits.
    const std::int64_t scores[] = {std::numeric_limits<std::int64_t>::max(), 1LL << 53, 1000, 1, 0, -1, -1000,
                                   std::numeric_limits<std::int64_t>::min()};
    for (std::size_t i = 0; i < std::size(scores); ++i) {
        EXPECT_EQ(RedisStore::scoreFromKey(RedisStore::scoreKey(scores[i])), scores[i]);
        if (i > 0) {
            EXPECT_LT(RedisStore::scoreKey(scores[i - 1]), RedisStore::scoreKey(scores[i]));
        }
    }
}

TEST(RateLimiter, AllowsTheRateWithABurstThenRefills) {
    RateLimiter limiter(20);
    const auto t0 = RateLimiter::Clock::now();
    int allowed = 0;
    for (int i = 0; i < 30; ++i) allowed += limiter.allow("p1", t0);
    EXPECT_EQ(allowed, 20);
    EXPECT_TRUE(limiter.allow("p2", t0));  // keys are independent
    // At 20 a second one write comes back every 50 ms: after 10 ms only 0.2 of a write has
    // refilled, after 60 ms 1.2.
    EXPECT_FALSE(limiter.allow("p1", t0 + std::chrono::milliseconds(10)));
    EXPECT_TRUE(limiter.allow("p1", t0 + std::chrono::milliseconds(60)));
    EXPECT_TRUE(RateLimiter(0).allow("p1", t0));
}

TEST(AdCatalogue, ShippedCatalogueLoadsAndRotates) {
    auto catalogue = AdCatalogue::load(std::string(ZIGZAG_ASSET_DIR) + "/ads/catalogue.json");
    ASSERT_TRUE(catalogue) << catalogue.error();
    for (const char* format : {"banner", "interstitial", "rewarded"}) {
        const AdCreative* ad = catalogue->next(format);
        ASSERT_NE(ad, nullptr) << format;
        EXPECT_TRUE(std::filesystem::exists(std::string(ZIGZAG_ASSET_DIR) + "/ads/" + ad->image)) << ad->image;  // beside the catalogue
    }
    EXPECT_GT(catalogue->next("rewarded")->rewardAmount, 0);
    auto two = AdCatalogue::parse(R"({"ads": [{"id": "a", "format": "banner"}, {"id": "b", "format": "banner"}]})");
    ASSERT_TRUE(two) << two.error();
    // The two calls may be evaluated in either order, so the check asks only that the ads differ.
    // A format without ads gives null, which callers must test for.
    EXPECT_NE(two->next("banner")->id, two->next("banner")->id);
    EXPECT_EQ(two->next("rewarded"), nullptr);
}

TEST(AdCatalogue, RejectsBadFiles) {
    // From the fourth row on, each text breaks one rule: no id, a slash in the id, an unknown
    // format, a title that is no string, a reward without an amount, an id used twice.
    const char* bad[] = {"", "[]", R"({"ads": {}})", R"({"ads": [{"format": "banner"}]})",
                         R"({"ads": [{"id": "a/b", "format": "banner"}]})", R"({"ads": [{"id": "a", "format": "popup"}]})",
                         R"({"ads": [{"id": "a", "format": "banner", "title": 3}]})",
                         R"({"ads": [{"id": "a", "format": "rewarded", "reward": {"type": "coins"}}]})",
                         R"({"ads": [{"id": "a", "format": "banner"}, {"id": "a", "format": "banner"}]})"};
    for (const char* text : bad) {
        auto parsed = AdCatalogue::parse(text);
        ASSERT_FALSE(parsed) << text;
        EXPECT_FALSE(parsed.error().empty()) << text;
    }
}

}  // namespace
}  // namespace service
