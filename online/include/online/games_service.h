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

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace engine {
class Engine;
}  // namespace engine

namespace online {

class ServiceConnection;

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
    void reportScore(std::int64_t score, std::string leaderboard, std::function<void(bool)> done);
    void reportProgress(std::string achievement, double progress, std::function<void(bool)> done);
    void showLeaderboardUI();
    void showAchievementsUI();

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace online
