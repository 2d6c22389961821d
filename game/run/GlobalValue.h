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
    static inline const std::string levelHighest = "levelHighest";
    // A key name only: nothing reads or writes a stored value under it.
    static inline const std::string totalScore = "totalScore";

    // Puts every value back as a fresh process holds it.
    static void ResetForTests();
};
