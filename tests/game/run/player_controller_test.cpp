/*
 * Checks how the figure runs, turns and reacts to the volumes it enters. PlayerWorld loads a scene
 * in which figure and volumes stand far apart; a test waits out the opening hold, calls Play, then
 * either taps and measures one step or passes a volume straight to onTriggerEnter. Results are
 * read from trace lines, object positions, GameManager's state and the counters in GlobalValue.
 * One test places the figure at the real finish volume instead and lets the frames find the
 * contact. The last test needs no scene and compares palette colours with the materials file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/render/mesh_renderer.h"
#include "player_test_support.h"
#include "run/CharacterLook.h"
#include "run/CreatePlatform.h"
#include "run/GameManager.h"
#include "run/GameState.h"
#include "run/GlobalValue.h"
#include "run/PlayerController.h"

namespace {

using player_test::ofKind;
using player_test::World;

// The figure stands far off the path, so nothing but the test's own calls
// reaches it; the generator still lays its first path near the origin. The
// volumes lie far away too: the tests hand them to the figure directly.
const char* kScene = R"([
  { "name": "GameManager", "components": [ { "class": "GameManager" } ] },
  { "name": "SoundManager", "components": [ { "class": "SoundManager",
      "musics": ["Music1"], "sounds": ["Start"] } ] },
  { "name": "Generator", "position": [2, 0, -2], "components": [ { "class": "CreatePlatform",
      "platformLeft": "PlatformLeft", "platformLeftDoor": "PlatformLeftDoor",
      "platformRight": "PlatformRight", "platformRightDoor": "PlatformRightDoor" } ] },
  { "name": "Player", "template": "Player", "position": [300, 0.5, 0] },
  { "name": "Tile", "position": [-300, 0, 0], "children": [
      { "name": "WallVolume", "tag": "Wall", "components": [ { "class": "BoxCollider", "isTrigger": true } ] } ] },
  { "name": "Marker", "tag": "CorrectTurn", "position": [-300, 0, 10],
    "components": [ { "class": "BoxCollider", "isTrigger": true } ] },
  { "name": "Coin", "tag": "Coin", "position": [-300, 0.5, 20],
    "components": [ { "class": "SphereCollider", "isTrigger": true } ] },
  { "name": "Diamond", "tag": "Diamond", "position": [-300, 0.5, 22],
    "components": [ { "class": "SphereCollider", "isTrigger": true } ] },
  { "name": "Heart", "tag": "Heart", "position": [-300, 0.5, 24],
    "components": [ { "class": "SphereCollider", "isTrigger": true } ] },
  { "name": "Door", "tag": "Door", "position": [-300, 0, 30],
    "components": [ { "class": "BoxCollider", "isTrigger": true } ] },
  { "name": "Finish", "tag": "Finish", "position": [-300, -6, 0],
    "components": [ { "class": "BoxCollider", "isTrigger": true } ] },
  { "name": "Stranger", "tag": "Player", "position": [-300, 0, 40],
    "components": [ { "class": "BoxCollider", "isTrigger": true } ] },
  { "name": "LowerCaseWall", "tag": "wall", "position": [-300, 0, 42],
    "components": [ { "class": "BoxCollider", "isTrigger": true } ] },
  { "name": "Untagged", "position": [-300, 0, 44],
    "components": [ { "class": "BoxCollider", "isTrigger": true } ] }
])";

constexpr int kHoldFrames = 55;  // past the one-second hold at 0.02 s a frame
constexpr int kPathFrames = 60;  // long enough to lay any path at one tile a frame

struct PlayerWorld : World {
    PlayerWorld() : World(kScene) {}
    PlayerController& player() { return component<PlayerController>("Player"); }
    engine::GameObject& figure() { return object("Player"); }
    engine::Collider& volume(std::string_view name) { return *object(name).getComponent<engine::Collider>(); }
    // The hold runs out before Play is called: 55 frames at 0.02 s make 1.1 s. The next step()
    // therefore already measures a moving figure.
    void holdAndPlay() {
        frames(kHoldFrames);
        GameManager::instance->Play();
    }
    // The figure's displacement over one frame (one physics step), across the ground only.
    engine::Vec3 step() {
        const engine::Vec3 before = figure().position();
        engine->runFrame();
        const engine::Vec3 after = figure().position();
        return {after.x - before.x, 0, after.z - before.z};
    }
    // Calls the handler directly and returns only the lines written during that call. No frame
    // runs here, so effects that wait for the end of a frame, such as an object leaving the scene,
    // need a frames(1) afterwards.
    std::vector<std::string> touch(std::string_view name) {
        return linesDuring([&] { player().onTriggerEnter(volume(name)); });
    }
};

void expectStep(engine::Vec3 actual, engine::Vec3 expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-4f);
    EXPECT_NEAR(actual.z, expected.z, 1e-4f);
}

// Exactly one object was created, from `tpl`, at `at`.
void expectOneSpawn(const std::vector<std::string>& lines, const std::string& tpl, engine::Vec3 at) {
    // A failed ASSERT leaves only this helper, not the calling test, which goes on with its own
    // checks.
    const auto spawns = ofKind(lines, "spawn");
    ASSERT_EQ(spawns.size(), 1u);
    // A spawn line is split at white space into kind, id, name and three coordinates, as in "spawn
    // 42 PointFx -300 0.5 20", so the template name must not contain a space.
    std::istringstream spawn(spawns[0]);
    std::string kind, id, name;
    float x = 0, y = 0, z = 0;
    spawn >> kind >> id >> name >> x >> y >> z;
    EXPECT_EQ(name, tpl);
    EXPECT_NEAR(x, at.x, 0.01f);
    EXPECT_NEAR(y, at.y, 0.01f);
    EXPECT_NEAR(z, at.z, 0.01f);
}

// Forward direction of an object in the world, across the ground.
engine::Vec3 facing(const engine::GameObject& o) {
    // Turning the z axis by the object's rotation gives its forward: a yaw of 45 degrees yields x
    // and z of about 0.707 each.
    const engine::Vec3 f = o.worldRotation() * engine::Vec3{0, 0, 1};
    return {f.x, 0, f.z};
}

TEST(PlayerController, SpeedIsPerStepAndEachTapSwingsOntoTheOtherDiagonal) {
    PlayerWorld w;
    w.holdAndPlay();
    expectStep(w.step(), {-0.2f, 0, 0.2f});

    struct Case {
        engine::Vec3 step;
        float facingX;  // sin of the facing angle: +45 faces right, -45 left
    };
    // Sine and cosine of 45 degrees are both about 0.7071, so z keeps this value on either
    // diagonal and only x changes sign.
    const float s = std::sqrt(0.5f);
    const Case taps[] = {{{0.2f, 0, 0.2f}, s}, {{-0.2f, 0, 0.2f}, -s}, {{0.2f, 0, 0.2f}, s}};
    for (const Case& c : taps) {
        const auto lines = w.linesDuring([&] { w.tapFrame(); });
        EXPECT_EQ(ofKind(lines, "sound"), std::vector<std::string>{"sound Turn 1.00"});
        expectStep(w.step(), c.step);
        const engine::Vec3 f = facing(*w.player().playerGraphics.get());
        EXPECT_NEAR(f.x, c.facingX, 1e-4f);
        EXPECT_NEAR(f.z, s, 1e-4f);
    }
}

// The hold and the game state block taps independently: the first case taps while the state is
// already Playing, the other two after the hold has run out.
TEST(PlayerController, TapsDoNothingWhileHeldInTheMenuOrDead) {
    struct Case {
        const char* name;
        int framesBefore;  // frames run before the tap
        GameState stateAtTap;
    };
    const Case cases[] = {
        {"during the first second", 10, GameState::Playing},
        {"in the menu", kHoldFrames, GameState::Menu},
        {"when dead", kHoldFrames, GameState::Dead},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerWorld w;
        w.frames(c.framesBefore);
        GameManager::SetCurrentState(c.stateAtTap);
        const engine::Vec3 before = w.figure().position();
        const auto lines = w.linesDuring([&] { w.tapFrame(); });
        EXPECT_TRUE(ofKind(lines, "sound").empty());
        EXPECT_EQ(w.figure().position().x, before.x);
        EXPECT_EQ(w.figure().position().z, before.z);
        // The tap left the direction alone: the first step still runs left.
        if (c.framesBefore < kHoldFrames) w.frames(kHoldFrames - c.framesBefore);
        // The figure moves only while Playing, so the state is restored before the step that shows
        // which direction it kept.
        GameManager::SetCurrentState(GameState::Playing);
        expectStep(w.step(), {-0.2f, 0, 0.2f});
    }
}

// Walks one figure through five wall contacts. Each one must reverse the movement and turn the
// figure round, while a new path needs a tap since the last wall that laid one; the first wall of
// the run needs none.
TEST(PlayerController, WallBouncesEveryTimeButLaysAPathOnlyAfterATurn) {
    PlayerWorld w;
    // Without this wait, tiles of the first path could still appear in the spawn lines counted
    // below.
    w.frames(kPathFrames);  // the first path lies ready
    w.holdAndPlay();
    const std::int32_t left = GlobalValue::levelPathLeft;
    const engine::GameObject& rotation = *w.player().playerRotation.get();
    // The HitWall message has to go to the parent of the touched volume, which is the Tile object.
    const std::string tileId = std::to_string(w.object("Tile").id());

    struct Case {
        const char* name;
        bool turnFirst;
        int pathsLaid;  // 1 when this wall made the generator lay the next path
    };
    const Case walls[] = {
        {"first wall of the run, no turn needed", false, 1},
        {"again without a turn", false, 0},
        {"and once more without a turn", false, 0},
        {"after a turn", true, 1},
        {"right after that, no turn", false, 0},
    };
    std::int32_t expectedLeft = left;
    for (const Case& c : walls) {
        SCOPED_TRACE(c.name);
        if (c.turnFirst) w.tapFrame();
        // Measured afresh for each wall, since the direction depends on the bounces and taps
        // before it.
        const engine::Vec3 forward = w.step();
        const engine::Vec3 facingBefore = facing(rotation);
        const auto lines = w.touch("WallVolume");
        EXPECT_EQ(ofKind(lines, "sound"), std::vector<std::string>{"sound HitWall 0.45"});
        std::vector<std::string> hits;
        for (const auto& m : ofKind(lines, "message"))
            if (m.ends_with(" HitWall")) hits.push_back(m);
        EXPECT_EQ(hits, std::vector<std::string>{"message " + tileId + " HitWall"});
        expectStep(w.step(), -forward);
        const engine::Vec3 facingAfter = facing(rotation);
        EXPECT_NEAR(facingAfter.x, -facingBefore.x, 1e-4f);
        EXPECT_NEAR(facingAfter.z, -facingBefore.z, 1e-4f);
        // Starting from N, the five walls leave N-1, N-1, N-1, N-2 and N-2.
        expectedLeft -= c.pathsLaid;
        EXPECT_EQ(GlobalValue::levelPathLeft, expectedLeft);
        // Also lets the new path finish, so its tiles are not counted against the next wall.
        const auto laid = w.linesDuring([&] { w.frames(kPathFrames); });
        EXPECT_EQ(ofKind(laid, "spawn").empty(), c.pathsLaid == 0);
    }
}

// A tap after a wall does not simply undo the bounce. From (0.2, 0.2) in x and z the wall gives
// (-0.2, -0.2); the tap then keeps x and makes z positive again, so the figure heads forward on
// the left diagonal.
TEST(PlayerController, AfterAWallTheNextTapHeadsForwardOnTheOtherDiagonal) {
    PlayerWorld w;
    w.frames(kPathFrames);
    w.holdAndPlay();
    w.tapFrame();  // now right: (0.2, 0, 0.2)
    expectStep(w.step(), {0.2f, 0, 0.2f});
    w.touch("WallVolume");
    expectStep(w.step(), {-0.2f, 0, -0.2f});
    w.tapFrame();
    expectStep(w.step(), {-0.2f, 0, 0.2f});
}

TEST(PlayerController, MarkedTurnCountsDownOnceAndGoes) {
    PlayerWorld w;
    w.holdAndPlay();
    const std::int32_t before = GlobalValue::levelPlayingPathLeft;
    const engine::ObjectRef marker = w.object("Marker").ref();
    const auto lines = w.touch("Marker");
    EXPECT_EQ(ofKind(lines, "sound"), std::vector<std::string>{"sound CorrectTurn 0.75"});
    EXPECT_EQ(GlobalValue::levelPlayingPathLeft, before - 1);
    // The counter drops during the call itself, but the marker is only required to be gone after a
    // full frame.
    w.frames(1);
    EXPECT_FALSE(marker);
}

TEST(PlayerController, PickupGivesOneEventItsEffectAndANewColour) {
    struct Case {
        const char* volume;
        const char* event;
    };
    const Case cases[] = {
        {"Coin", "event Coin_Collected"},
        {"Diamond", "event Diamond_Collected"},
        {"Heart", "event Heart_Collected"},
    };
    const engine::Color only{0.25f, 0.5f, 0.75f, 1};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.volume);
        PlayerWorld w;
        w.holdAndPlay();
        // With a single colour to choose from, the random pick has one possible result.
        w.player().randomColor = {only};
        // Copied before the touch, because the effect must appear where the pickup stood and the
        // pickup itself goes away.
        const engine::Vec3 at = w.object(c.volume).position();
        const engine::ObjectRef pickup = w.object(c.volume).ref();
        const auto lines = w.touch(c.volume);
        EXPECT_EQ(ofKind(lines, "event"), std::vector<std::string>{c.event});
        EXPECT_EQ(ofKind(lines, "sound"), std::vector<std::string>{"sound CollectPoint 1.00"});
        expectOneSpawn(lines, "PointFx", at);
        auto* rend = w.figure().getComponent<engine::MeshRenderer>();
        ASSERT_NE(rend, nullptr);
        EXPECT_EQ(rend->material().color, only);
        // The figure's own material changed, not the one it shares with others.
        if (rend->sharedMaterial) {
            EXPECT_NE(rend->sharedMaterial->color, only);
        }
        w.frames(1);
        EXPECT_FALSE(pickup);
    }
}

TEST(PlayerController, DoorWinsTheLevelAndSwitchesTheFigureOff) {
    PlayerWorld w;
    w.holdAndPlay();
    const std::int32_t level = GlobalValue::levelPlaying;
    const engine::Vec3 door = w.object("Door").position();
    const auto lines = w.touch("Door");
    EXPECT_EQ(ofKind(lines, "sound"), std::vector<std::string>{"sound Finish 1.00"});
    EXPECT_EQ(GlobalValue::levelPlaying, level + 1);
    expectOneSpawn(lines, "FinishFx", door);
    EXPECT_FALSE(w.figure().activeSelf());
    // The state stays Playing, so the missing turn sound below comes from the figure being
    // switched off and not from a state that blocks taps.
    EXPECT_EQ(GameManager::CurrentState(), GameState::Playing);
    // Switched off: taps and steps no longer reach it.
    const engine::Vec3 stopped = w.figure().position();
    const auto after = w.linesDuring([&] { w.tapFrame(); });
    EXPECT_TRUE(ofKind(after, "sound").empty());
    EXPECT_EQ(w.figure().position().x, stopped.x);
}

TEST(PlayerController, FinishVolumeEndsTheRunSilently) {
    PlayerWorld w;
    w.holdAndPlay();
    const auto lines = w.touch("Finish");
    EXPECT_EQ(GameManager::CurrentState(), GameState::Dead);
    EXPECT_TRUE(ofKind(lines, "sound").empty());
    EXPECT_TRUE(ofKind(lines, "spawn").empty());
    EXPECT_TRUE(ofKind(lines, "event").empty());
}

// The game's own finish volume lies below every path the game can lay: a
// figure that drops into it far down the run (level 1000 ends near z = 40000,
// float positions stay whole units up to 2^24) still loses the run.
TEST(PlayerController, TheGamesFinishVolumeCatchesFallsAlongTheWholeRun) {
    // The largest value, 1.6e7, stays just under 2^24 = 16777216. Each z is spliced into the scene
    // text between two raw strings; std::to_string writes it as plain decimals such as
    // 40100.000000, which JSON accepts.
    for (const double z : {-40.0, 20.0, 40100.0, 1.0e6, 1.6e7}) {
        SCOPED_TRACE(z);
        World w(R"([
  { "name": "GameManager", "components": [ { "class": "GameManager" } ] },
  { "name": "Generator", "position": [2, 0, -2], "components": [ { "class": "CreatePlatform",
      "platformLeft": "PlatformLeft", "platformLeftDoor": "PlatformLeftDoor",
      "platformRight": "PlatformRight", "platformRightDoor": "PlatformRightDoor" } ] },
  { "name": "Finish", "template": "Finish" },
  { "name": "Player", "template": "Player", "position": [30, -7, )" + std::to_string(z) + R"(] }
])");
        // Nothing calls the handler or Play here: the overlap at y = -7 has to be noticed by the
        // engine within three frames.
        w.frames(3);
        EXPECT_EQ(GameManager::CurrentState(), GameState::Dead);
    }
}

// The three volumes cover a known tag without a reaction, a tag that differs from Wall only in
// case, and no tag at all. Not even a trace line may result.
TEST(PlayerController, OtherTagsHaveNoEffect) {
    for (const char* name : {"Stranger", "LowerCaseWall", "Untagged"}) {
        SCOPED_TRACE(name);
        PlayerWorld w;
        w.holdAndPlay();
        const std::int32_t pathLeft = GlobalValue::levelPathLeft, turnsLeft = GlobalValue::levelPlayingPathLeft,
                           level = GlobalValue::levelPlaying;
        const auto lines = w.touch(name);
        EXPECT_TRUE(lines.empty());
        EXPECT_EQ(GlobalValue::levelPathLeft, pathLeft);
        EXPECT_EQ(GlobalValue::levelPlayingPathLeft, turnsLeft);
        EXPECT_EQ(GlobalValue::levelPlaying, level);
        EXPECT_EQ(GameManager::CurrentState(), GameState::Playing);
        expectStep(w.step(), {-0.2f, 0, 0.2f});
    }
}

}  // namespace

// A bought look stays recognisable through the pickups' recolouring: every
// colour of a character's palette keeps the hue of its body colour (the
// strongest channel stays the strongest, the weakest the weakest), and the
// shades differ enough from each other to see a pickup change the figure.
TEST(CharacterPalette, EveryShadeKeepsTheLooksHue) {
    const auto materials = nlohmann::json::parse(std::ifstream(std::string(ZIGZAG_ASSET_DIR) + "/materials.json"));
    int looks = 0;
    for (const auto& [name, m] : materials.items()) {
        // Searching backwards from position 0 can match only there, so this tests for the prefix.
        if (name.rfind("Character", 0) != 0) continue;
        SCOPED_TRACE(name);
        ++looks;
        const auto& c = m["color"];
        const engine::Color body{c[0].get<float>(), c[1].get<float>(), c[2].get<float>(), c[3].get<float>()};
        const auto palette = CharacterLook::paletteOf(body);
        // Also guarantees that front() below has an element to return.
        ASSERT_GE(palette.size(), 3u);
        EXPECT_EQ(palette.front().x, body.x);
        // Reduces a colour to the positions of its strongest and weakest channel: (0.9, 0.4, 0.1)
        // gives {0, 2}. On a tie the first channel counts. Alpha is left out and compared
        // separately.
        const auto order = [](const engine::Color& k) {
            const float v[3] = {k.x, k.y, k.z};
            return std::pair{std::max_element(v, v + 3) - v, std::min_element(v, v + 3) - v};
        };
        for (std::size_t i = 0; i < palette.size(); ++i) {
            EXPECT_EQ(order(palette[i]), order(body)) << "shade " << i;
            EXPECT_EQ(palette[i].w, body.w);
            for (std::size_t j = 0; j < i; ++j) {
                // Sums the differences of the three channels: two shades that are 0.06 apart in
                // each reach 0.18 and pass, while 0.05 in each is about the limit.
                const float d = std::abs(palette[i].x - palette[j].x) + std::abs(palette[i].y - palette[j].y) +
                                std::abs(palette[i].z - palette[j].z);
                EXPECT_GT(d, 0.15f) << "shades " << j << " and " << i;
            }
        }
    }
    // Without this count the test would pass with nothing checked if no material name matched.
    // Adding or removing a Character material means changing the number.
    EXPECT_EQ(looks, 6);
}
