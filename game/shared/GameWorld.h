// The world that the game's static facades act on (SceneEvents,
// StoredSettings, the settings assets, the leaderboard manager): the one hook
// between the game's static classes and its engine. Components never need it;
// they reach their world through their object.
//
// The application binds its engine right after making it, before the first
// scene is read (initializeGame does it; a test that skips initializeGame
// binds its engine itself). The hook holds a checked reference: once that
// engine is gone it reads as unbound, and a facade called then is a
// programmer's mistake (an assertion). Main thread only.
#pragma once

namespace engine {
class World;
}  // namespace engine

struct GameWorld {
    static void Bind(engine::World& world);
    // The bound world; asserts that one is bound and alive.
    static engine::World& Get();
    // The bound world, or null.
    static engine::World* Find();
};
