// The route table on its own: every request a client builds finds its way
// back to the same route and values through a URL, whatever text its ids
// hold, and each route reads its request into the one method of the service
// that answers it, turning away what cannot be read.
#include <gtest/gtest.h>

#include <optional>
#include <service/daily.hpp>
#include <service/routes.hpp>
#include <string>
#include <vector>

#include "engine/net/http_client.h"

namespace {

using service::Reply;
using service::Request;

// Undoes percent-encoding, as an HTTP server does to a path before matching.
std::string percentDecode(std::string_view text) {
    // Walks the text once from left to right and builds the decoded copy, so a decoded character
    // is not looked at again: "%2525" becomes "%25", not "%".
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An escape needs two characters after the '%', so a '%' in either of the last two places
        // is copied as it stands. In "50%25" the '%' is at 2 and the size is 5: 2 + 2 < 5 holds
        // and "25" becomes '%'.
        if (text[i] == '%' && i + 2 < text.size()) {
            // The two characters are read as base 16, in upper or lower case, and kept as one raw
            // byte. A UTF-8 letter therefore comes back from two escapes, "%C3%A9" giving the
            // bytes C3 and A9. Text with no hex digit after the '%' would make stoi throw.
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

TEST(Routes, EveryRequestComesBackThroughItsUrlWhateverItsIdsHold) {
    // Each id but the first holds something a URL could misread: a '/' that splits segments, a '?'
    // that would start the query, a bare '%', the word "me" that other routes use as a fixed
    // segment, a climbing "..", a space, and bytes outside ASCII.
    const std::vector<std::string> ids = {"main", "a/b",        "x?limit=1", "50%",
                                          "me",   "../players", "w h",       "\xc3\xa9t\xc3\xa9"};
    for (const std::string& id : ids) {
        const std::vector<Request> requests = {
            service::call::submitScore("t", id, 5, "r"), service::call::top(id, 7), service::call::around("t", id, 3),
            service::call::setProgress("t", id, 50),     service::call::ad(id),     service::call::adImage(id),
            service::call::adEvent(id, "click"),         service::call::submitDaily("t", id, 3, "r"),
            service::call::dailyTop(id, 4),              service::call::dailyAround("t", id, 2),
            service::call::replay(id),
        };
        for (const Request& request : requests) {
            // The encoder is handed in as an argument, so the test uses the engine's own one. An
            // empty target is how requestTarget reports a request it cannot write, hence the check
            // that follows.
            const std::string target = service::requestTarget(request, engine::urlEncode);
            ASSERT_FALSE(target.empty()) << request.route;
            // Cuts off the query. The first '?' is where the query starts, because one inside an
            // id has to be encoded by now; without a query, find gives npos and substr keeps the
            // whole target.
            const std::string path = target.substr(0, target.find('?'));
            EXPECT_EQ(path.find_first_of("? "), std::string::npos) << target;  // only their encoded forms
            const service::Route* route = service::findRoute(request.route);
            ASSERT_TRUE(route);
            // The server sees the decoded path; an id holding '/' splits it and
            // matches no route of the same shape, so it can never reach another.
            std::optional<service::PathMatch> same;
            // One path can serve several methods, so matchPath returns a list. The match whose
            // method is that of the request is picked out, as a server would do with the method it
            // received.
            for (auto& match : service::matchPath(percentDecode(path)))
                if (match.route->method == route->method) same = match;
            // An id with a '/' is let off the round trip: after decoding, "a/b" counts as two
            // segments. No match at all is accepted, and so is the right route, but another route
            // would mean the request had reached the wrong method.
            if (id.find('/') != std::string::npos) {
                EXPECT_TRUE(!same || same->route == route) << target;
                continue;
            }
            ASSERT_TRUE(same) << target;
            EXPECT_EQ(same->route->name, request.route) << target;
            // The values are compared after encoding and decoding, so this holds just when the id
            // comes back byte for byte, "50%" included.
            EXPECT_EQ(same->params, request.params) << target;
        }
    }
    // A space has to become "%20". The '+' that form encoding uses would stay a plus sign when a
    // path is decoded.
    EXPECT_EQ(service::requestTarget(service::call::top("a b", 10), engine::urlEncode),
              "/v1/leaderboards/a%20b/top?limit=10");
    EXPECT_EQ(service::requestTarget(Request{.route = "noSuchRoute"}, engine::urlEncode), "");
    EXPECT_EQ(service::requestTarget(Request{.route = "top"}, engine::urlEncode), "");  // its board is missing
}

TEST(Routes, PathsMatchWholeSegmentsOnly) {
    struct Case {
        std::string path;
        std::vector<std::string> routes;  // METHOD name, in table order
        std::vector<std::string> firstParams;
    };
    // The table covers the path alone; the method is part of what is found, not of what is asked.
    // The cases at the end find nothing: an empty segment is no value for a parameter, a trailing
    // '/' adds a segment, and a missing leading '/' spoils the match.
    const std::vector<Case> cases = {
        {"/v1/players", {"POST createPlayer"}, {}},
        {"/v1/players/me", {"GET me"}, {}},
        {"/v1/leaderboards/main/scores/me", {"PUT submitScore"}, {"main"}},
        {"/v1/leaderboards/main/top", {"GET top"}, {"main"}},
        {"/v1/leaderboards/main/around/me", {"GET around"}, {"main"}},
        {"/v1/achievements/me", {"GET achievements"}, {}},
        {"/v1/achievements/first/me", {"PUT setProgress"}, {"first"}},
        {"/v1/ads/banner", {"GET ad"}, {"banner"}},
        {"/v1/ads/house-1/image", {"GET adImage"}, {"house-1"}},
        {"/v1/ads/house-1/events", {"POST adEvent"}, {"house-1"}},
        {"/v1/health", {"GET health"}, {}},
        {"/v1/daily", {"GET daily"}, {}},
        {"/v1/daily/2026-12-25/scores/me", {"PUT submitDaily"}, {"2026-12-25"}},
        {"/v1/daily/2026-12-25/top", {"GET dailyTop"}, {"2026-12-25"}},
        {"/v1/daily/2026-12-25/around/me", {"GET dailyAround"}, {"2026-12-25"}},
        {"/v1/replays/0123abcd", {"GET replay"}, {"0123abcd"}},
        {"/v1/replays", {}, {}},
        {"/v1/leaderboards//top", {}, {}},
        {"/v1/leaderboards/a/b/top", {}, {}},
        {"/v1/ads/banner/", {}, {}},
        {"/v1/health/", {}, {}},
        {"v1/health", {}, {}},
        {"/v1", {}, {}},
        {"", {}, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> found;
        const auto matches = service::matchPath(c.path);
        // Joins method and name so that one comparison checks both, along with the number of
        // matches and their order.
        for (const auto& m : matches) found.push_back(std::string(m.route->method) + " " + std::string(m.route->name));
        EXPECT_EQ(found, c.routes) << c.path;
        // A path without matches has no first element to index, so the values are compared just
        // for the paths that matched.
        if (!matches.empty()) {
            EXPECT_EQ(matches[0].params, c.firstParams) << c.path;
        }
    }
}

// Stands in for the service: records which method a route called, and with what.
struct Recorder {
    // Stays empty until a method is called, which is how the dispatch test proves that a refused
    // request did not get as far as the service.
    std::string call;
    // All the methods below end here. Status 299 is one that dispatch's own refusals in the table
    // do not use (they are 400 and 404), so it marks an answer that came from the recorder.
    Reply note(std::string text) {
        call = std::move(text);
        return Reply{299, nullptr};
    }
    // Recorder derives from nothing, so dispatch has to accept it by the shape of its methods:
    // names and argument types here must go on fitting the calls that dispatch makes. The unnamed
    // last argument is accepted but left out of the recorded text, and a missing name is noted as
    // "-".
    Reply createPlayer(const std::optional<std::string>& name, std::string_view = {}) {
        return note("createPlayer " + name.value_or("-"));
    }
    Reply me(std::string_view token) { return note("me " + std::string(token)); }
    Reply revokeToken(std::string_view token) { return note("revokeToken " + std::string(token)); }
    // Keeps two cases apart that plain text would blur: an empty replay that was sent shows as
    // "[]", no replay at all as "-".
    static std::string shown(const std::optional<std::string>& replay) { return replay ? "[" + *replay + "]" : "-"; }
    Reply submitScore(std::string_view token, std::string_view board, std::int64_t score,
                      const std::optional<std::string>& replay) {
        return note("submitScore " + std::string(token) + " " + std::string(board) + " " + std::to_string(score) + " " +
                    shown(replay));
    }
    Reply daily() { return note("daily"); }
    Reply submitDaily(std::string_view token, std::string_view date, std::int64_t score,
                      const std::optional<std::string>& replay) {
        return note("submitDaily " + std::string(token) + " " + std::string(date) + " " + std::to_string(score) + " " +
                    shown(replay));
    }
    Reply dailyTop(std::string_view date, int limit) {
        return note("dailyTop " + std::string(date) + " " + std::to_string(limit));
    }
    Reply dailyAround(std::string_view token, std::string_view date, int limit) {
        return note("dailyAround " + std::string(token) + " " + std::string(date) + " " + std::to_string(limit));
    }
    Reply replay(std::string_view id) { return note("replay " + std::string(id)); }
    Reply top(std::string_view board, int limit) {
        return note("top " + std::string(board) + " " + std::to_string(limit));
    }
    Reply around(std::string_view token, std::string_view board, int limit) {
        return note("around " + std::string(token) + " " + std::string(board) + " " + std::to_string(limit));
    }
    Reply setProgress(std::string_view token, std::string_view achievement, std::int64_t progress) {
        return note("setProgress " + std::string(token) + " " + std::string(achievement) + " " +
                    std::to_string(progress));
    }
    Reply achievements(std::string_view token) { return note("achievements " + std::string(token)); }
    Reply ad(std::string_view format) { return note("ad " + std::string(format)); }
    Reply adImage(std::string_view id) { return note("adImage " + std::string(id)); }
    Reply adEvent(std::string_view id, std::string_view kind, std::string_view = {}) {
        return note("adEvent " + std::string(id) + " " + std::string(kind));
    }
    Reply health() { return note("health"); }
};

TEST(Routes, EachRouteCallsItsMethodOrTurnsAwayWhatItCannotRead) {
    struct Case {
        Request request;
        int status;        // 299: the service answered
        std::string call;  // what the service was asked, or the error text
    };
    // Takes the request by value and swaps its whole body, so a score or replay given to the
    // builder is gone and the text here is all that dispatch reads.
    auto with = [](Request r, std::string body) {
        r.body = std::move(body);
        return r;
    };
    // Writes the raw query text, which allows values the typed builders could not make, such as
    // "5x" or an empty one.
    auto limit = [](Request r, std::string value) {
        r.query["limit"] = std::move(value);
        return r;
    };
    using namespace service::call;
    // The numbers sit at the edges: -9000000000 needs more than 32 bits, 9223372036854775808 is
    // one above the largest signed 64-bit value, and limits 0 and 101 lie just outside 1 to 100.
    // The replay "\0\xff run" is built with its length of 6 because its zero byte would otherwise
    // end it. A missing limit reads as 10, and a missing or null replay as none.
    const std::vector<Case> cases = {
        {createPlayer(), 299, "createPlayer -"},
        {with(createPlayer(), ""), 299, "createPlayer -"},
        {with(createPlayer(), R"({"name": "Ann"})"), 299, "createPlayer Ann"},
        {with(createPlayer(), R"({"name": 5})"), 400, "name must be text"},
        {with(createPlayer(), "[1]"), 400, "body must be a JSON object"},
        {me("tok"), 299, "me tok"},
        {revokeToken("tok"), 299, "revokeToken tok"},
        {submitScore("tok", "main", -9000000000, std::string("\0\xff run", 6)), 299,
         "submitScore tok main -9000000000 [" + std::string("\0\xff run", 6) + "]"},
        {with(submitScore("tok", "main", 1, ""), R"({"score": 4})"), 299, "submitScore tok main 4 -"},
        {with(submitScore("tok", "main", 1, ""), R"({"score": 4, "replay": null})"), 299, "submitScore tok main 4 -"},
        {with(submitScore("tok", "main", 1, ""), R"({"score": 4, "replay": ""})"), 299, "submitScore tok main 4 []"},
        {with(submitScore("tok", "main", 1, ""), R"({"score": 4, "replay": 12})"), 400, "replay must be base64 text"},
        {with(submitScore("tok", "main", 1, ""), R"({"score": 4, "replay": "cnVu!A=="})"), 400,
         "replay must be base64 text"},
        {with(submitScore("tok", "main", 1, ""), ""), 400, "body must be a JSON object"},
        {submitDaily("tok", "2026-12-25", 13, "run"), 299, "submitDaily tok 2026-12-25 13 [run]"},
        {with(submitDaily("tok", "2026-12-25", 1, ""), R"({"replay": "cnVu"})"), 400,
         "score must be a whole number that fits 64 bits"},
        {daily(), 299, "daily"},
        {dailyTop("2026-12-24", 20), 299, "dailyTop 2026-12-24 20"},
        {dailyAround("tok", "2026-12-24", 5), 299, "dailyAround tok 2026-12-24 5"},
        {limit(dailyAround("tok", "2026-12-24", 5), "0"), 400, "limit must be a whole number from 1 to 100"},
        {replay("0123"), 299, "replay 0123"},
        {with(submitScore("tok", "main", 1, "r"), R"({"score": 1.5})"), 400,
         "score must be a whole number that fits 64 bits"},
        {with(submitScore("tok", "main", 1, "r"), R"({"score": 9223372036854775808})"), 400,
         "score must be a whole number that fits 64 bits"},
        {with(submitScore("tok", "main", 1, "r"), R"({})"), 400, "score must be a whole number that fits 64 bits"},
        {top("main", 100), 299, "top main 100"},
        {Request{.route = "top", .params = {"main"}}, 299, "top main 10"},
        {limit(top("main", 1), "0"), 400, "limit must be a whole number from 1 to 100"},
        {limit(top("main", 1), "101"), 400, "limit must be a whole number from 1 to 100"},
        {limit(top("main", 1), "5x"), 400, "limit must be a whole number from 1 to 100"},
        {limit(top("main", 1), ""), 400, "limit must be a whole number from 1 to 100"},
        {around("tok", "main", 5), 299, "around tok main 5"},
        {limit(around("tok", "main", 5), "-1"), 400, "limit must be a whole number from 1 to 100"},
        {setProgress("tok", "first", 100), 299, "setProgress tok first 100"},
        {with(setProgress("tok", "first", 1), R"({"progress": "50"})"), 400,
         "progress must be a whole number from 0 to 100"},
        {achievements("tok"), 299, "achievements tok"},
        {ad("banner"), 299, "ad banner"},
        {adImage("house-1"), 299, "adImage house-1"},
        {adEvent("house-1", "click"), 299, "adEvent house-1 click"},
        {with(adEvent("house-1", "click"), R"({"kind": 1})"), 400, "kind must be impression or click"},
        {health(), 299, "health"},
        {Request{.route = "noSuchRoute"}, 404, "no such resource"},
        {Request{.route = "ad"}, 400, "the request misses a value of its path"},
    };
    for (const Case& c : cases) {
        // A fresh recorder for each case, so that a call noted by an earlier case cannot pass for
        // one of this case.
        Recorder recorder;
        const Reply reply = service::dispatch(recorder, c.request);
        EXPECT_EQ(reply.status, c.status) << c.request.route << " " << c.request.body;
        if (c.status == 299) {
            EXPECT_EQ(recorder.call, c.call);
        } else {
            EXPECT_EQ(recorder.call, "") << "the service saw a request it should not have";
            // Compares the whole body, so a refusal must hold the error text and no further field.
            EXPECT_EQ(reply.body, (nlohmann::json{{"error", c.call}})) << c.request.route << " " << c.request.body;
        }
    }
}

// Replays travel as base64: every length and byte comes back, and text that
// is not strict, padded base64 is refused rather than read loosely.
TEST(Routes, ReplaysTravelAsStrictBase64) {
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    // Runs through lengths 0 to 8 one by one, then 45, 82, 119, 156, 193 and 230. As 37 leaves 1
    // when divided by 3, the longer lengths also take turns at the three ways a base64 text can
    // end.
    for (std::size_t n = 0; n <= all.size(); n += n < 8 ? 1 : 37) {
        // Takes the tail rather than the head, so that even the short strings hold bytes above
        // 127: length 1 is the single byte 255. Those are the ones a signed char could spoil.
        const std::string bytes = all.substr(all.size() - n);
        EXPECT_EQ(service::base64Decode(service::base64Encode(bytes)), bytes) << n;
    }
    EXPECT_EQ(service::base64Encode("run"), "cnVu");
    EXPECT_EQ(service::base64Encode("ru"), "cnU=");
    EXPECT_EQ(service::base64Decode("cnU="), "ru");
    // Among the refused texts are missing, misplaced and surplus padding, a line end, and '-' from
    // the URL alphabet. "cnV=" looks well formed, but V is 21, binary 010101, and its last two
    // bits belong to no byte; they must be zero, as in U, which is 20.
    for (const char* bad : {"cnV", "cnU", "cn==cnVu", "cnV=", "cnW=", "c=U=", "cnVu\n", "cn-u", "====", "cnU==="})
        EXPECT_EQ(service::base64Decode(bad), std::nullopt) << bad;
    // The largest replay a post carries reads; one byte more is refused before decoding.
    Recorder recorder;
    using service::call::submitScore;
    EXPECT_EQ(service::dispatch(recorder, submitScore("t", "b", 1, std::string(service::kMaxReplayBytes, 'x'))).status,
              299);
    const Reply tooLarge =
        service::dispatch(recorder, submitScore("t", "b", 1, std::string(service::kMaxReplayBytes + 1, 'x')));
    // Size has its own status, 413, apart from the 400 for a replay that cannot be read, and the
    // body carries a reason a client can test.
    EXPECT_EQ(tooLarge.status, 413);
    EXPECT_EQ(tooLarge.body["reason"], "too large");
}

// The daily run's day: dates read only when real, every day of four
// centuries comes back through its date, and the seed of a day is fixed.
TEST(Daily, DatesAndSeedsOfTheDays) {
    using namespace service::daily;
    EXPECT_EQ(dayOf("1970-01-01"), 0);
    // Days are counted from 1970-01-01 as day 0: 56 years of 365 days make 20440, the 14 leap days
    // from 1972 to 2024 bring 20454, and 25 December is 358 days after 1 January, so 20812.
    EXPECT_EQ(dayOf("2026-12-25"), 20812);
    EXPECT_EQ(dateOfDay(20812), "2026-12-25");
    EXPECT_EQ(dayOf("2000-02-29"), 11016);
    // Shape and calendar both count: the month needs two digits and the separators must be '-',
    // trailing space is refused, and 2100 has no 29 February because it divides by 100 but not by
    // 400.
    for (const char* bad : {"2026-02-29", "2026-13-01", "2026-00-10", "2026-04-31", "2026-1-01", "2026/01/01",
                            "20260101", "2026-01-01 ", "", "2100-02-29", "abcd-ef-gh"})
        EXPECT_EQ(dayOf(bad), std::nullopt) << bad;
    // Four hundred years are one full cycle of the leap-year rule, with 1900, 2100 and 2200 as
    // common years and 2000 as a leap year. The days before 1970 are negative, so both signs are
    // covered.
    for (std::int64_t day = dayOf("1900-01-01").value(); day < dayOf("2300-01-01").value(); ++day)
        ASSERT_EQ(dayOf(dateOfDay(day)), day) << dateOfDay(day);
    EXPECT_EQ(dayAt(1798200000), 20812);  // 2026-12-25 12:00 UTC
    // The last second of the day and the first of the next: 20813 * 86400 is 1798243200, so the
    // day changes exactly there.
    EXPECT_EQ(dayAt(1798243199), 20812);
    EXPECT_EQ(dayAt(1798243200), 20813);
    // One second before 1970 belongs to day -1. Plain integer division would round towards zero
    // and give day 0.
    EXPECT_EQ(dayAt(-1), -1);
    // Fixed for good: every build and the service must agree on it.
    EXPECT_EQ(seedOfDay(20812), 1068170163u);
    EXPECT_NE(seedOfDay(20812), seedOfDay(20813));
    EXPECT_LT(seedOfDay(20812), 1ULL << 32);
    EXPECT_EQ(boardOf("2026-12-25"), "daily.2026-12-25");
}

}  // namespace
