// The games service: an anonymous account on the game's online service
// (sign-in), score and achievement reports, and two screens of its own drawn
// by the engine (templates "GamesServiceLeaderboard" and
// "GamesServiceAchievements"): the leaderboard with the top ten, the
// player's own rank and score and the entries around it; the achievements
// with their progress. The screens close with their button and pause nothing.
//
// One per process: sign-in state survives scene reloads. The player's token
// is kept in the stored settings under the connection's key, written as a
// secret (never traced, logged or dumped).
//
// Threads: every operation is called on the main thread; every completion
// runs later on the main thread (through Engine::post), exactly once, even
// when the service never answers (then after the connection's timeout).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace engine {
class Engine;
}  // namespace engine

namespace online {

class ServiceConnection;

// The words the screens show in place of ids: each board's title, and each
// achievement's name and what it asks of the player, in the order listed.
// Read from the settings asset "GamesServiceWords" (settings/GamesServiceWords.json):
//   { "leaderboards": { "BOARD": "Title" },
//     "achievements": [ { "id": "ID", "name": "Name", "description": "What it asks" } ] }
struct ScreenWords {
    std::map<std::string, std::string, std::less<>> boards;
    struct Goal {
        std::string id, name, description;
    };
    std::vector<Goal> achievements;
    // The words of a JSON text as above; entries of the wrong shape are left out.
    static ScreenWords fromText(const std::string& text);
};

class GamesService {
public:
    // `connection` null: the service is unreachable (every request fails).
    // `defaultLeaderboard`: the game's own board, the one the leaderboard
    // screen shows.
    GamesService(engine::Engine& engine, ServiceConnection* connection, std::string defaultLeaderboard);
    ~GamesService();
    GamesService(const GamesService&) = delete;
    GamesService& operator=(const GamesService&) = delete;

    // Debug lines ("GamesService: ...") in the log; never the token.
    void setDebugLogging(bool on);
    // Until activated, sign-in and reports fail at once and screens open not.
    void activate();
    bool active() const;

    void signIn(std::function<void(bool)> done);
    bool isSignedIn() const;
    // A score goes out with the replay of the run that reaches it (the
    // service ranks nothing without one), to a level board or to the daily
    // board of `date` ("YYYY-MM-DD"). `done(true)` once ranked. A post the
    // service refuses for good (400, 403, 404, 409, 413, 422 ...) is logged
    // and dropped. One it answers with "not now" (no answer, 408, 429, 5xx)
    // is kept in the stored settings and tried again after a backoff on the
    // engine's clock: kRetryFirstSeconds, doubling up to kRetryMaxSeconds,
    // each wait drawn between half and all of that, and never shorter than
    // the service's Retry-After (read up to kMaxRetryAfterSeconds); kept
    // posts also go after the next sign-in. A 401 (the token lapsed or was
    // revoked) keeps the post and signs in again once (a new player when the
    // service no longer knows the token), then sends what was kept; should
    // that fail too, the posts wait for the next sign-in. Each post is sent
    // once at a time and dropped once answered.
    void reportScore(std::int64_t score, std::string leaderboard, std::string replay, std::function<void(bool)> done);
    void reportDailyScore(std::int64_t score, std::string date, std::string replay, std::function<void(bool)> done);
    // Keeps a post for the next sign-in without sending it now (signed out).
    void keepScore(std::int64_t score, std::string leaderboard, std::string replay);
    void keepDailyScore(std::int64_t score, std::string date, std::string replay);
    // Posts kept for later, scores and progress (at most kMaxKeptPosts; the oldest go first).
    std::size_t keptPosts() const;
    static constexpr std::size_t kMaxKeptPosts = 32;
    static constexpr double kRetryFirstSeconds = 2;
    static constexpr double kRetryMaxSeconds = 300;
    static constexpr double kMaxRetryAfterSeconds = 3600;
    // Signed out, `done(false)` and nothing is kept; once sent, a progress is
    // kept and tried again like a score.
    void reportProgress(std::string achievement, double progress, std::function<void(bool)> done);
    void showLeaderboardUI();
    // The daily board of `date` ("YYYY-MM-DD") on the same screen.
    void showDailyBoardUI(const std::string& date);
    void showAchievementsUI();
    // Plays a replay's bytes in the game: empty when the run is on its way,
    // else why it cannot be played, in a short line the screen shows (set by
    // the game; without it no row of the leaderboard offers "Watch").
    using ReplayPlayer = std::function<std::string(const std::string& bytes)>;
    void setReplayPlayer(ReplayPlayer play);
    // Fetches the replay `id` (32 hex digits, the "replay" of a board entry)
    // and plays it; a replay that cannot be fetched or played is logged
    // ("GamesService: replay ID: failed (...)") and told on the open screen.
    void watchReplay(const std::string& id);
    // What the screens call boards and achievements.
    void setScreenWords(ScreenWords words);
    // The stored setting that names the board the game reports its scores
    // to: while it holds a name, the leaderboard screen shows that board
    // rather than the game's own.
    void setShownBoardSetting(std::string key);

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace online
