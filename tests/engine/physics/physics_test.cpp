// The physics step: falling, resting and sliding off boxes (square and turned),
// velocity stopped at surfaces, kinematic bodies, and trigger contacts that
// begin once per overlap.
#include "engine/physics/physics.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/runtime/engine.h"
#include "engine/core/field_codec.h"
#include "engine/physics/physics_world.h"
#include "engine/ui/widgets.h"
#include "support/allocation_count.h"
#include "support/engine_rig.h"

namespace {

namespace fs = std::filesystem;
using engine::Vec3;

// Builds small scenes as JSON text, runs them in a real engine and compares where bodies end up,
// how fast they move and which contacts were reported. The text helpers feed a Rig, which starts
// the engine on the scene; a test then advances it frame by frame and may move, switch or destroy
// objects in between. Contacts are seen from two sides: the engine's trace and this log, which the
// handler components below write to. The log is one static list for the whole process, cleared
// when a Rig is built, so a test must read or copy it before building another. The allocation test
// and the overlap table call PhysicsWorld directly instead.
std::vector<std::string>& handlerLog() {
    static std::vector<std::string> log;
    return log;
}

// Writes "LABEL:VOLUME" for each contact it is told of.
class ContactLog : public engine::Component {
public:
    // Set from the scene text. It tells several logs on one object apart, which is how the tests
    // see the order in which components are called.
    std::string label;
    void onTriggerEnter(engine::Collider& volume) override {
        handlerLog().push_back(label + ":" + volume.gameObject().name());
    }
};

// Switches its own object off at its first contact.
class SwitchOffOnContact : public engine::Component {
public:
    void onTriggerEnter(engine::Collider&) override {
        // Logged before the switch, so the entry stands whatever switching off does to the calls
        // that follow.
        handlerLog().push_back("off:" + engine::Component::gameObject().name());
        gameObject().setActive(false);
    }
};

// Switches `target` off at each contact.
class SwitchOffTarget : public engine::Component {
public:
    // The scene text gives the target by object name, as in "target": "Coin".
    engine::ObjectRef target;
    void onTriggerEnter(engine::Collider&) override {
        if (target) target->setActive(false);
    }
};

// A headless traced engine on a scene written from text; one physics step per frame.
class Rig : public test_support::EngineRig {
public:
    explicit Rig(const std::string& sceneJson) : EngineRig("physics") {
        handlerLog().clear();
        writeScene(sceneJson);
        // A frame time of 0.02 makes frames(50) one second of simulation, and the frame counts and
        // expected heights below are worked out from it. The names registered here are the ones
        // the scene strings use for "class" and for field keys, so a rename has to be made in both
        // places.
        start({.assetDir = ZIGZAG_ASSET_DIR, .frameTime = 0.02}, [](engine::Registry& registry) {
            registry.add<ContactLog>("ContactLog").field("label", &ContactLog::label);
            registry.add<SwitchOffOnContact>("SwitchOffOnContact");
            registry.add<SwitchOffTarget>("SwitchOffTarget").field("target", &SwitchOffTarget::target);
        });
    }
    // Has to find switched-off objects too, since some tests fetch an object that starts inactive
    // in order to switch it on. A misspelt name throws, which gtest reports as a failure of that
    // test rather than a null dereference.
    engine::GameObject& object(const std::string& name) {
        engine::GameObject* o = e().scene().findObject(name);
        if (!o) throw std::runtime_error("no object " + name);
        return *o;
    }
};

// Four fixed decimals are all the scene receives, so a start of 1.2990381 is loaded as 1.2990. The
// position checks against computed starts allow 1e-3, which covers this rounding; an exact
// comparison would not.
std::string num(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.4f", static_cast<double>(v));
    return buf;
}
std::string vec(Vec3 v) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "[%.4f,%.4f,%.4f]", static_cast<double>(v.x), static_cast<double>(v.y),
                  static_cast<double>(v.z));
    return buf;
}

// `extra` is pasted inside the components array after the collider, so it must begin with a comma
// and hold whole component objects. Components listed there keep their order, which the handler
// tests depend on.
std::string ball(Vec3 at, bool kinematic = false, bool gravity = true, Vec3 velocity = {},
                 const std::string& extra = "") {
    return R"({ "name": "Ball", "tag": "Player", "position": )" + vec(at) +
           R"(, "components": [ { "class": "Rigidbody", "isKinematic": )" + (kinematic ? "true" : "false") +
           R"(, "useGravity": )" + (gravity ? "true" : "false") + R"(, "velocity": )" + vec(velocity) +
           R"( }, { "class": "SphereCollider", "radius": 0.5 })" + extra + "] }";
}

// `size` belongs to the collider and `scale` to the object, and the box's extent is their product.
// Name and tag are separate on purpose: handlers log the volume's name, while the trace line
// carries its id and tag.
std::string box(const std::string& name, Vec3 at, Vec3 size, float yaw = 0, Vec3 scale = {1, 1, 1},
                bool trigger = false, const std::string& tag = "Untagged", bool active = true) {
    return R"({ "name": ")" + name + R"(", "tag": ")" + tag + R"(", "active": )" + (active ? "true" : "false") +
           R"(, "position": )" + vec(at) + R"(, "rotation": [0,)" + num(yaw) + R"(,0], "scale": )" + vec(scale) +
           R"(, "components": [ { "class": "BoxCollider", "isTrigger": )" + (trigger ? "true" : "false") +
           R"(, "size": )" + vec(size) + " } ] }";
}

// The order of the list becomes the scene order, which decides the order of contacts within one
// step. The comma goes before each object but the first, because JSON allows no trailing one.
std::string scene(const std::vector<std::string>& objects) {
    std::string s = R"({ "name": "physics", "objects": [)";
    for (std::size_t i = 0; i < objects.size(); ++i) s += (i ? ",\n" : "\n") + objects[i];
    return s + "] }";
}

// ---- falling and resting -------------------------------------------------

struct RestCase {
    const char* name;
    float yaw;
    Vec3 size;
    Vec3 scale;
    Vec3 start;  // horizontal place of the ball; it is dropped from 2 units up
    bool rests;
};

// Each case drops the same ball of radius 0.5 on one tile. Whether it rests depends on where its
// centre lies relative to the top face, not on whether the ball touches the tile at all.
class RestTest : public ::testing::TestWithParam<RestCase> {};

TEST_P(RestTest, BallFallsAndRestsOnTheTopFaceOrDropsOffTheEdge) {
    const RestCase& c = GetParam();
    // The tile's top face is at height 0.
    Rig rig(scene(
        {box("Tile", {0, -0.5f * c.scale.y * c.size.y, 0}, c.size, c.yaw, c.scale), ball({c.start.x, 2, c.start.z})}));
    rig.frames(200);  // 4 s
    const engine::GameObject& b = rig.object("Ball");
    const auto* body = b.getComponent<engine::Rigidbody>();
    if (c.rests) {
        // Resting height is the face at 0 plus the radius of 0.5. The x and z checks see to it
        // that resting contact does not push the ball sideways over the many steps it lies there.
        EXPECT_NEAR(b.position().y, 0.5f, 1e-3f);
        EXPECT_NEAR(b.position().x, c.start.x, 1e-3f);
        EXPECT_NEAR(b.position().z, c.start.z, 1e-3f);
        EXPECT_NEAR(body->velocity.y, 0.0f, 1e-4f) << "the fall is stopped at the surface";
    } else {
        EXPECT_LT(b.position().y, -5.0f) << "the ball slides off the edge and falls";
    }
}

// Gives a start point in the tile's own turned axes by using the engine's rotation, so the cases
// follow the engine's direction of turning instead of assuming one. It runs during static
// initialisation, when kRestCases is filled, before any engine exists.
Vec3 turned(float yaw, Vec3 v) { return engine::rotationFromEuler({0, yaw, 0}) * v; }

// The past-edge starts still touch the tile: at 0.68 the centre is 0.18 beyond the edge at 0.5,
// less than the radius, so the ball has to slide off. The point (0.45, 0.45) rests on the square
// but lies 0.636 along the diagonal, past the diamond's 0.5. The mirrored bar start is 60 degrees
// off the bar's axis, 1.3 to its side where the half width is 0.5, so a rotation of the wrong sign
// would swap the two bar results.
const RestCase kRestCases[] = {
    {"square_centre", 0, {1, 1, 1}, {1, 1, 1}, {0, 0, 0}, true},
    {"square_inside_edge", 0, {1, 1, 1}, {1, 1, 1}, {0.45f, 0, 0}, true},
    {"square_inside_corner", 0, {1, 1, 1}, {1, 1, 1}, {0.45f, 0, 0.45f}, true},
    {"square_past_edge", 0, {1, 1, 1}, {1, 1, 1}, {0.68f, 0, 0}, false},
    // A diamond reaches 0.707 along the grid axes but only 0.5 along the diagonals.
    {"diamond_corner_x", 45, {1, 1, 1}, {1, 1, 1}, {0.68f, 0, 0}, true},
    {"diamond_corner_z", 45, {1, 1, 1}, {1, 1, 1}, {0, 0, -0.68f}, true},
    {"diamond_past_edge", 45, {1, 1, 1}, {1, 1, 1}, {0.45f, 0, 0.45f}, false},
    {"scaled_tile", 0, {1, 1, 1}, {3, 1, 3}, {1.2f, 0, -1.2f}, true},
    {"scaled_tile_past_edge", 0, {1, 1, 1}, {3, 1, 3}, {1.7f, 0, 0}, false},
    // A long bar turned 30 degrees: its length lies along the turned x axis only.
    {"bar_along_length", 30, {4, 1, 1}, {1, 1, 1}, turned(30, {1.5f, 0, 0}), true},
    {"bar_mirrored", 30, {4, 1, 1}, {1, 1, 1}, turned(-30, {1.5f, 0, 0}), false},
    {"bar_scaled_turned", 30, {1, 1, 1}, {4, 1, 1}, turned(30, {-1.5f, 0, 0}), true},
};

// The case name becomes part of the test name, so it must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Tiles, RestTest, ::testing::ValuesIn(kRestCases),
                         [](const auto& p) { return std::string(p.param.name); });

// The drop is 9.81 * 0.0004 * 1275 = 5.003, where the continuous formula gives 4.905. The gap of
// about 0.1 is far above the tolerance, so moving before adding gravity, or averaging the two
// velocities, would fail here.
TEST(Physics, FallFollowsGravityUntilItLands) {
    Rig rig(scene({ball({0, 100, 0})}));
    rig.frames(50);  // 1 s of fifty steps
    const auto& b = rig.object("Ball");
    const auto* body = b.getComponent<engine::Rigidbody>();
    EXPECT_NEAR(body->velocity.y, -9.81f, 1e-3f);
    // Each step adds gravity to the velocity, then moves: the sum over 50 steps.
    EXPECT_NEAR(b.position().y, 100.0f - 9.81f * 0.02f * 0.02f * (50 * 51 / 2), 1e-3f);
    EXPECT_FLOAT_EQ(b.position().x, 0.0f);
}

struct WallCase {
    const char* name;
    Vec3 velocity;
    Vec3 expected;  // velocity after the ball has run into the wall
    // The face at 1 less the radius of 0.5 gives 0.5 for a ball that is stopped. The one moving
    // away covers 50 steps * 0.02 * -1 = -1.
    float x;        // where the ball ends
};

class WallTest : public ::testing::TestWithParam<WallCase> {};

TEST_P(WallTest, VelocityIntoTheSurfaceIsStoppedTheRestKept) {
    const WallCase& c = GetParam();
    // The wall's near face is at x = 1; no gravity.
    Rig rig(scene({box("Wall", {1.5f, 0, 0}, {1, 10, 100}), ball({0, 0, 0}, false, false, c.velocity)}));
    rig.frames(50);
    const auto& b = rig.object("Ball");
    const auto* body = b.getComponent<engine::Rigidbody>();
    EXPECT_NEAR(body->velocity.x, c.expected.x, 1e-4f);
    EXPECT_NEAR(body->velocity.y, c.expected.y, 1e-4f);
    EXPECT_NEAR(body->velocity.z, c.expected.z, 1e-4f);
    EXPECT_NEAR(b.position().x, c.x, 1e-3f);
}

const WallCase kWallCases[] = {
    {"head_on", {5, 0, 0}, {0, 0, 0}, 0.5f},
    {"glancing", {5, 0, 2}, {0, 0, 2}, 0.5f},
    {"moving_away", {-1, 0, 0}, {-1, 0, 0}, -1.0f},
};

INSTANTIATE_TEST_SUITE_P(Walls, WallTest, ::testing::ValuesIn(kWallCases),
                         [](const auto& p) { return std::string(p.param.name); });

// The near corner of the turned wall points straight at -x. The ball starts 0.3 to one side so
// that the hit has a sideways part; dead centre, it could be stopped with no sideways speed to
// measure.
TEST(Physics, TurnedWallPushesOutAlongItsOwnFace) {
    // A wall turned 45 degrees: running along +x into it, the ball is pushed
    // back along the face's normal (-x, -z turned), not straight back along -x.
    Rig rig(scene({box("Wall", {2, 0, 0}, {1, 10, 1}, 45), ball({0, 0, 0.3f}, false, false, {3, 0, 0})}));
    rig.frames(40);
    const auto& b = rig.object("Ball");
    const Vec3 v = b.getComponent<engine::Rigidbody>()->velocity;
    EXPECT_GT(std::abs(v.z), 0.5f) << "the ball slides along the turned face";
    EXPECT_LT(v.x, 3.0f);
}

// At height 0.2 the ball reaches down to -0.3, well into the tile, so being pushed out is tested
// along with gravity and velocity. The comparison is exact because a kinematic body must not be
// touched, not even by a rounding error.
TEST(Physics, KinematicBodyIsNotMoved) {
    Rig rig(scene({box("Tile", {0, -0.5f, 0}, {1, 1, 1}), ball({0, 0.2f, 0}, true, true, {1, 0, 0})}));
    rig.frames(30);
    const auto& b = rig.object("Ball");
    EXPECT_EQ(b.position(), (Vec3{0, 0.2f, 0})) << "neither gravity, velocity nor the tile move it";
    EXPECT_EQ(b.getComponent<engine::Rigidbody>()->velocity, (Vec3{1, 0, 0}));
}

TEST(Physics, BodyHandedToTheSimulationStartsToFall) {
    Rig rig(scene({ball({0, 5, 0}, true)}));
    rig.frames(10);
    auto& b = rig.object("Ball");
    EXPECT_FLOAT_EQ(b.position().y, 5.0f);
    // The flag is set straight on the component with no call to tell the world, so the steps have
    // to read it afresh each time.
    b.getComponent<engine::Rigidbody>()->isKinematic = false;
    rig.frames(10);
    EXPECT_LT(b.position().y, 5.0f);
}

// The steps' scratch lists are per thread: a world stepped on a thread that
// never stepped one before must not take their room in the first step a body
// moves in (in a game that is a frame in the middle of a run).
TEST(Physics, FirstStepsOfAMovingBodyAllocateNothing) {
    Rig rig(scene({box("Floor", {0, -0.5f, 0}, {4, 1, 4}), box("Wall", {3, 0.5f, 0}, {1, 1, 4}),
                   ball({0, 2, 0}, true)}));
    auto& ball = rig.object("Ball");
    // Starts at -1 so that a thread that never got to the measurement cannot pass for one that
    // allocated nothing.
    long allocated = -1;
    float restedAt = 0;
    std::thread fresh([&] {
        std::ostringstream out, err;
        engine::Trace trace(out, err, false);
        engine::PhysicsWorld world(trace);
        world.step(rig.e().scene(), 0.02f);  // the kinematic body is met once: its record is made
        ball.getComponent<engine::Rigidbody>()->isKinematic = false;
        // Counting starts only after the first step, which is allowed to allocate. The 100 steps
        // that follow are 2 s, enough for the fall of 1.5 units and for lying on the floor, so
        // moving and resting steps are both counted.
        const std::uint64_t before = allocationCount();
        for (int i = 0; i < 100; ++i) world.step(rig.e().scene(), 0.02f);
        allocated = static_cast<long>(allocationCount() - before);
        restedAt = ball.position().y;
    });
    // The lambda works on this test's locals and on the rig's scene by reference, so the main
    // thread only waits here and runs no frames meanwhile. The results are read after the join.
    fresh.join();
    EXPECT_NEAR(restedAt, 0.5f, 1e-3f) << "the body fell and came to rest on the floor";
    EXPECT_EQ(allocated, 0);
}

// The volume spans heights -12 to -8, and in 3 s the ball falls about 44 units, right through it.
// It overlaps for several steps on the way, yet counts once.
TEST(Physics, TriggerVolumesStopNothing) {
    Rig rig(scene({box("Finish", {0, -10, 0}, {40, 4, 40}, 0, {1, 1, 1}, true, "Finish"), ball({0, 0, 0})}));
    rig.frames(150);
    EXPECT_LT(rig.object("Ball").position().y, -20.0f);
    EXPECT_EQ(rig.traced("contact").size(), 1u) << "falling through is one contact";
}

TEST(Physics, SwitchedOffTileIsNoFloor) {
    Rig rig(scene({box("Tile", {0, -0.5f, 0}, {1, 1, 1}, 0, {1, 1, 1}, false, "Untagged", false), ball({0, 1, 0})}));
    rig.frames(100);
    EXPECT_LT(rig.object("Ball").position().y, -5.0f);
}

// The steps keep what they meet from step to step while nothing changes:
// a floor made a trigger volume while the ball rests on it (as a script's
// `set` does) lets it fall at the next step, with one contact, and a volume
// made solid again stops it.
TEST(Physics, AColliderMadeATriggerOrSolidBetweenStepsIsMetAsItIsNow) {
    Rig rig(scene({box("Tile", {0, -0.5f, 0}, {4, 1, 4}), box("Low", {0, -6.5f, 0}, {4, 1, 4}), ball({0, 1, 0})}));
    rig.frames(60);
    ASSERT_NEAR(rig.object("Ball").position().y, 0.5f, 1e-3f) << "resting on the tile";
    rig.object("Tile").getComponent<engine::BoxCollider>()->isTrigger = true;
    engine::BoxCollider& low = *rig.object("Low").getComponent<engine::BoxCollider>();
    // The low box spends one step as a volume too, so that turning it solid again is a change from
    // a state the steps have already met.
    low.isTrigger = true;
    // One step of falling is 9.81 * 0.02 * 0.02, about 0.004, which is enough to tell it from
    // rest. The ball still overlaps the tile by nearly its whole resting contact depth plus that
    // drop, while the low box is far below, hence a single contact.
    rig.frames(1);
    EXPECT_LT(rig.object("Ball").position().y, 0.5f - 1e-4f) << "the tile, a volume now, still held the ball";
    EXPECT_EQ(rig.traced("contact").size(), 1u) << "the ball inside the new volume";
    low.isTrigger = false;
    rig.frames(120);
    EXPECT_NEAR(rig.object("Ball").position().y, -5.5f, 1e-3f) << "the low box, solid again, did not stop the ball";
}

// ---- trigger contacts ----------------------------------------------------

struct ContactCase {
    const char* name;
    std::vector<float> path;  // the ball's x in successive physics steps
    int contacts;
};

// Drives a kinematic ball along x by setting its position, one step per entry, so that nothing but
// the overlap at each step decides the contacts.
class ContactTest : public ::testing::TestWithParam<ContactCase> {};

TEST_P(ContactTest, ContactBeginsOncePerOverlap) {
    const ContactCase& c = GetParam();
    // The volume spans x from 4 to 6; the kinematic ball has radius 0.5.
    Rig rig(scene({box("Coin", {5, 0, 0}, {2, 2, 2}, 0, {1, 1, 1}, true, "Coin"),
                   ball({-10, 0, 0}, true, true, {}, R"(, { "class": "ContactLog", "label": "ball" })")}));
    auto& b = rig.object("Ball");
    for (float x : c.path) {
        b.setPosition({x, 0, 0});
        rig.frames(1);
    }
    const std::string line = std::to_string(rig.object("Coin").id()) + " Coin";
    // Builds a list of `contacts` equal lines, which is empty for 0, so both the number of
    // contacts and their text are compared.
    EXPECT_EQ(rig.traced("contact"), std::vector<std::string>(static_cast<std::size_t>(c.contacts), line));
    EXPECT_EQ(handlerLog(), std::vector<std::string>(static_cast<std::size_t>(c.contacts), "ball:Coin"));
}

// The ball touches the volume between x = 3.5 and 6.5. In just_outside it jumps from 3.4 to 6.6,
// across the whole volume, without a contact: only the place at the step counts, not the path
// between. In just_inside the jump from 3.6 to 6.4 stays one overlap, because both places touch.
// In leave_by_a_hair a single step at 6.6 is enough to end the overlap, so 6.4 begins a second.
const ContactCase kContactCases[] = {
    {"never", {0, 1, 2, 3}, 0},
    {"enter_and_stay", {0, 5, 5, 5, 5.5f, 4.5f}, 1},
    {"enter_leave_enter", {0, 5, 5, 0, 5}, 2},
    {"leave_by_a_hair", {5, 6.6f, 6.4f}, 2},
    {"just_outside", {3.4f, 6.6f}, 0},
    {"just_inside", {3.6f, 3.6f, 6.4f}, 1},
    {"through_and_back", {5, 10, 5, 10, 5}, 3},
};

INSTANTIATE_TEST_SUITE_P(Paths, ContactTest, ::testing::ValuesIn(kContactCases),
                         [](const auto& p) { return std::string(p.param.name); });

const std::string kLoggedBall = R"(, { "class": "ContactLog", "label": "ball" })";

TEST(Contacts, SwitchedOffVolumeTakesNoPartAndBeginsAgainWhenOn) {
    Rig rig(scene({box("Coin", {0, 0, 0}, {2, 2, 2}, 0, {1, 1, 1}, true, "Coin", false),
                   ball({0, 0, 0}, true, true, {}, kLoggedBall)}));
    auto& coin = rig.object("Coin");
    rig.frames(5);
    EXPECT_TRUE(rig.traced("contact").empty()) << "a switched-off volume reports nothing";
    coin.setActive(true);
    rig.frames(3);
    EXPECT_EQ(rig.traced("contact").size(), 1u);
    coin.setActive(false);
    rig.frames(2);
    coin.setActive(true);
    rig.frames(2);
    EXPECT_EQ(rig.traced("contact").size(), 2u) << "switching off dropped the overlap";
}

// The coin itself is active and only its parent is off, so the step has to look at the whole chain
// of parents and not just at the object's own flag.
TEST(Contacts, VolumeUnderSwitchedOffParentTakesNoPart) {
    Rig rig(scene({R"({ "name": "Tile", "active": false, "children": [ )" +
                       box("Coin", {0, 0, 0}, {2, 2, 2}, 0, {1, 1, 1}, true, "Coin") + " ] }",
                   ball({0, 0, 0}, true, true, {}, kLoggedBall)}));
    rig.frames(3);
    EXPECT_TRUE(handlerLog().empty());
    rig.object("Tile").setActive(true);
    rig.frames(1);
    EXPECT_EQ(handlerLog(), std::vector<std::string>{"ball:Coin"});
}

TEST(Contacts, RemovedVolumeTakesNoPart) {
    Rig rig(scene({box("Coin", {5, 0, 0}, {2, 2, 2}, 0, {1, 1, 1}, true, "Coin"),
                   box("Door", {5, 0, 5}, {2, 2, 2}, 0, {1, 1, 1}, true, "Door"),
                   ball({0, 0, 0}, true, true, {}, kLoggedBall)}));
    // The coin lives until the end of the next frame, so the ball stays out of its reach for that
    // frame. The door afterwards proves that contacts still work and that the empty log at the
    // coin's place was not just a dead handler.
    rig.e().destroy(rig.object("Coin"));
    rig.frames(1);  // the removal happens at the end of this frame
    auto& b = rig.object("Ball");
    b.setPosition({5, 0, 0});
    rig.frames(2);
    b.setPosition({5, 0, 5});
    rig.frames(1);
    EXPECT_EQ(handlerLog(), std::vector<std::string>{"ball:Door"});
}

TEST(Contacts, RemovalWhileTouchingEndsTheOverlapOnly) {
    Rig rig(scene({box("Coin", {0, 0, 0}, {2, 2, 2}, 0, {1, 1, 1}, true, "Coin"),
                   box("Heart", {0, 0, 0}, {2, 2, 2}, 0, {1, 1, 1}, true, "Heart"),
                   ball({0, 0, 0}, true, true, {}, kLoggedBall)}));
    rig.frames(1);
    rig.e().destroy(rig.object("Coin"));
    rig.frames(5);
    EXPECT_EQ(handlerLog(), (std::vector<std::string>{"ball:Coin", "ball:Heart"}))
        << "the other volume's overlap lasts on and does not begin again";
}

// The names run against the alphabet, so sorting by name would fail. The expected order is by
// volume first and by component second: both logs hear of Zeta before either hears of Alpha.
TEST(Contacts, SeveralContactsOfOneStepComeInSceneOrderToEveryComponent) {
    const std::string handlers =
        R"(, { "class": "ContactLog", "label": "first" }, { "class": "ContactLog", "label": "second" })";
    const auto run = [&] {
        Rig rig(scene({box("Zeta", {0, 0, 0}, {2, 2, 2}, 0, {1, 1, 1}, true, "Wall"),
                       box("Alpha", {0, 0, 0}, {2, 2, 2}, 0, {1, 1, 1}, true, "Coin"),
                       ball({0, 0, 0}, true, true, {}, handlers)}));
        rig.frames(3);
        const std::vector<std::string> expected{std::to_string(rig.object("Zeta").id()) + " Wall",
                                                std::to_string(rig.object("Alpha").id()) + " Coin"};
        EXPECT_EQ(rig.traced("contact"), expected);
        // The lambda's return type is deduced without the reference, so this hands back a copy. It
        // has to, because the second run's Rig clears the shared log.
        return handlerLog();
    };
    const std::vector<std::string> once = run();
    EXPECT_EQ(once, (std::vector<std::string>{"first:Zeta", "second:Zeta", "first:Alpha", "second:Alpha"}));
    EXPECT_EQ(run(), once) << "the same scene gives the same contacts";
}

// Both volumes overlap from the first step. The door comes first and its contact switches the ball
// off, which must silence the next component for the same contact and also drop the coin's
// contact, so the trace holds one line.
TEST(Contacts, HandlerThatSwitchesTheFigureOffEndsItsContacts) {
    const std::string handlers = R"(, { "class": "SwitchOffOnContact" }, { "class": "ContactLog", "label": "after" })";
    Rig rig(scene({box("Door", {0, 0, 0}, {2, 2, 2}, 0, {1, 1, 1}, true, "Door"),
                   box("Coin", {0, 0, 0}, {2, 2, 2}, 0, {1, 1, 1}, true, "Coin"),
                   ball({0, 0, 0}, true, true, {}, handlers)}));
    rig.frames(3);
    EXPECT_EQ(handlerLog(), std::vector<std::string>{"off:Ball"})
        << "no component of a switched-off figure hears of a contact";
    EXPECT_EQ(rig.traced("contact").size(), 1u);
}

// The coin overlaps when the step starts but is off by the time its turn comes, so activity has to
// be checked again just before each contact is reported.
TEST(Contacts, VolumeSwitchedOffByAnEarlierContactOfTheStepTakesNoPart) {
    const std::string handlers =
        R"(, { "class": "SwitchOffTarget", "target": "Coin" }, { "class": "ContactLog", "label": "ball" })";
    Rig rig(scene({box("Door", {0, 0, 0}, {2, 2, 2}, 0, {1, 1, 1}, true, "Door"),
                   box("Coin", {0, 0, 0}, {2, 2, 2}, 0, {1, 1, 1}, true, "Coin"),
                   ball({0, 0, 0}, true, true, {}, handlers)}));
    rig.frames(2);
    EXPECT_EQ(handlerLog(), std::vector<std::string>{"ball:Door"});
    EXPECT_EQ(rig.traced("contact"), std::vector<std::string>{std::to_string(rig.object("Door").id()) + " Door"});
}

TEST(Contacts, FigureSwitchedOffAndOnBeginsItsOverlapsAgain) {
    Rig rig(scene(
        {box("Coin", {0, 0, 0}, {2, 2, 2}, 0, {1, 1, 1}, true, "Coin"), ball({0, 0, 0}, true, true, {}, kLoggedBall)}));
    rig.frames(2);
    rig.object("Ball").setActive(false);
    rig.frames(2);
    rig.object("Ball").setActive(true);
    rig.frames(2);
    EXPECT_EQ(handlerLog(), (std::vector<std::string>{"ball:Coin", "ball:Coin"}));
}

TEST(Contacts, SphereVolumeAndTurnedBoxVolume) {
    // A pickup's sphere of radius 0.5, and a box turned 45 degrees whose corner
    // reaches x = 10 + 0.707 but whose side passes x = 10 + 0.5 at z = 0.5.
    Rig rig(scene({R"({ "name": "Gem", "tag": "Diamond", "position": [0,0,3], "components": [
                       { "class": "SphereCollider", "isTrigger": true, "radius": 0.5 } ] })",
                   box("Turn", {10, 0, 0}, {1, 1, 1}, 45, {1, 1, 1}, true, "CorrectTurn"),
                   ball({0, 0, 0}, true, true, {}, kLoggedBall)}));
    auto& b = rig.object("Ball");
    // The gem is touched when the centres are less than 1 apart: 1.1 at z = 1.9 misses and 0.9 at
    // z = 2.1 touches. At (11.3, 0.5) the ball is about 0.78 from the turned box and misses; at
    // 11.1 it is 0.39 from the corner and touches. An unturned box would end at 10.5, 0.6 away,
    // and give no contact there.
    const Vec3 path[] = {{0, 0, 1.9f}, {0, 0, 2.1f}, {0, 0, 0}, {11.3f, 0, 0.5f}, {11.1f, 0, 0}, {0, 0, 0}};
    for (Vec3 p : path) {
        b.setPosition(p);
        rig.frames(1);
    }
    EXPECT_EQ(handlerLog(), (std::vector<std::string>{"ball:Gem", "ball:Turn"}));
}

TEST(Contacts, OverlapTestTable) {
    // Pure geometry through the world's own test, one object per shape.
    Rig rig(scene(
        {R"({ "name": "S", "position": [0,0,0], "components": [ { "class": "SphereCollider", "radius": 1 } ] })",
         R"({ "name": "T", "position": [1.9,0,0], "components": [ { "class": "SphereCollider", "radius": 1 } ] })",
         R"({ "name": "U", "position": [0,2.1,0], "components": [ { "class": "SphereCollider", "radius": 1 } ] })",
         box("B", {0, 0, 3}, {2, 2, 2}), box("C", {1.5f, 0, 4.5f}, {2, 2, 2}, 45), box("D", {1.9f, 0, 0}, {2, 2, 2}),
         box("E", {2.05f, 0, 0}, {2, 2, 2})}));
    // Asks for the base class, so one lookup serves spheres and boxes alike.
    const auto col = [&](const char* n) -> engine::Collider& {
        return *rig.object(n).getComponent<engine::Collider>();
    };
    struct Pair {
        const char* a;
        const char* b;
        bool overlap;
    };
    // Near misses sit beside near hits: S reaches x = 1, so it meets D, whose face is at 0.9, but
    // not E, whose face is at 1.05. For B and C, the corner of B at (1, 4) lies 0.707 from C's
    // centre towards a face that is 1 away, so it is inside.
    const Pair pairs[] = {
        {"S", "T", true}, {"S", "U", false}, {"S", "B", false}, {"T", "B", false}, {"B", "C", true},  {"B", "D", false},
        {"S", "D", true}, {"T", "D", true},  {"S", "E", false}, {"D", "E", true},  {"C", "D", false},
    };
    for (const Pair& p : pairs) {
        EXPECT_EQ(engine::PhysicsWorld::overlaps(col(p.a), col(p.b)), p.overlap) << p.a << "-" << p.b;
        // Each pair is tested in both orders, since the answer must not depend on which shape is
        // passed first.
        EXPECT_EQ(engine::PhysicsWorld::overlaps(col(p.b), col(p.a)), p.overlap) << p.b << "-" << p.a;
    }
}

// The crate names no Rigidbody fields, so this also relies on the defaults being gravity on and
// not kinematic. Its half height of 0.25 above the tile's face at 0 is the resting height, with
// the two boxes turned 45 degrees to each other.
TEST(Contacts, BoxBodyRestsOnBoxTile) {
    Rig rig(scene({box("Tile", {0, -0.5f, 0}, {1, 1, 1}, 45),
                   R"({ "name": "Crate", "position": [0.1,3,0], "components": [ { "class": "Rigidbody" },
                       { "class": "BoxCollider", "size": [0.5,0.5,0.5] } ] })"}));
    rig.frames(150);
    EXPECT_NEAR(rig.object("Crate").position().y, 0.25f, 1e-3f);
}

}  // namespace
