// Process-wide values that outlive every reload of the game scene: the sound
// switches, the restart flag, the level being played, the two path counters of
// the running level and the names of the stored-settings keys.
#pragma once

#include <cstdint>
#include <string>

struct GlobalValue {
    static inline bool isSound = true;
    static inline bool isMusic = true;
    // True once the scene has been reloaded in this process; never set back.
    static inline bool isRestart = false;
    // The level the menu offers and the next run plays; the menu replaces the
    // 50 with the highest level at its first start-up.
    static inline std::int32_t levelPlaying = 50;
    // Marked turns still to pass in this run (shown in the HUD).
    static inline std::int32_t levelPlayingPathLeft = 1;
    // Paths the generator may still build before the one that ends in the door.
    static inline std::int32_t levelPathLeft = 1;
    // How the last run of this process ended, for the menu of the reloaded
    // scene: nothing to tell (first load, Escape), lost or won; the level it
    // played and how many of that level's paths it passed. Play clears it.
    enum class RunEnd : std::int32_t { None = 0, Lost = 1, Won = 2 };
    static inline RunEnd lastRunEnd = RunEnd::None;
    static inline std::int32_t lastRunLevel = 0;
    static inline std::int32_t lastRunPaths = 0;
    // The player's own level while a run watched from the leaderboard plays
    // in its place (0: none); ReturnToOwnLevel puts it back once the watched
    // run ends or is given up.
    static inline std::int32_t ownLevelWhileWatching = 0;
    static void ReturnToOwnLevel() {
        if (ownLevelWhileWatching > 0) levelPlaying = ownLevelWhileWatching;
        ownLevelWhileWatching = 0;
    }
    static inline const std::string levelHighest = "levelHighest";
    // Stored 1 once the player has turned at least once: the HUD's "Tap to
    // turn" hint is shown until then.
    static inline const std::string firstTurnDone = "FirstTurnDone";
    // A key name only: nothing reads or writes a stored value under it.
    static inline const std::string totalScore = "totalScore";

    // Puts every value back as a fresh process holds it.
    static void ResetForTests();
};
