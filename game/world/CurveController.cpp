/*
 * Moves a two-part offset between random targets and writes it to the listed materials. start()
 * shows the first target at once, and update() then draws the next target whenever the current one
 * is reached and interpolates by elapsed time.
 */
#include "world/CurveController.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "engine/runtime/engine.h"
#include "engine/core/field_codec.h"
#include "engine/core/number_text.h"

namespace {
// The square of 1e-5 as a float: closer than this the glide counts as arrived.
constexpr float kArrivedSquared = 9.9999994e-11f;

// 64 characters are enough: the largest float takes 43 with sign, point and two decimals. If the
// conversion fails, nothing is appended.
void appendFixed2(std::string& out, float value) {
    char buf[64];
    auto [end, ec] = engine::toCharsFixed(buf, buf + sizeof buf, value, 2);
    out.append(buf, ec == std::errc() ? end : buf);
}
}  // namespace

std::string formatOffset(engine::Vec2 vec) {
    std::string s = "(";
    appendFixed2(s, vec.x);
    s += ", ";
    appendFixed2(s, vec.y);
    s += ')';
    return s;
}

void CurveController::GetRandomVector(engine::Vec2& vec) {
    engine::Random& random = world().random();
    const float x = random.range(randomRangeX.x, randomRangeX.y);  // x is drawn before y
    const float y = random.range(randomRangeY.x, randomRangeY.y);
    vec = {x, y};
}

void CurveController::write(engine::Vec2 offset) {
    for (engine::Material* m : mat)
        if (m) m->setVector("_QOffset", {offset.x, offset.y, 0, 0});
}

void CurveController::start() {
    GetRandomVector(randOffset);
    write(randOffset);
    // Standing on the target makes the first unfrozen update() draw a new one, which also sets
    // `oldOffset`.
    curOffset = randOffset;
}

void CurveController::update() {
    if (isDead) return;
    const engine::Vec2 d = curOffset - randOffset;
    // Compares squared lengths, which spares a square root. SetVector can also meet this test by
    // placing the bend on the target.
    if (d.x * d.x + d.y * d.y < kArrivedSquared) {
        oldOffset = randOffset;
        GetRandomVector(randOffset);
        timer = 0;
    }
    timer += world().deltaTime();
    // A speed of 0 or less has no glide to speak of: the bend is on its target at once.
    const float t = speed > 0 ? std::clamp(timer / speed, 0.0f, 1.0f) : 1.0f;
    // With a speed of 2 and 0.5 seconds on the timer, `t` is 0.25: a glide from (0, 0) to (4, -8)
    // stands at (1, -2).
    curOffset = oldOffset + (randOffset - oldOffset) * t;
    write(curOffset);
}

void CurveController::SetVector(engine::Vec2 vec) {
    write(vec);
    curOffset = vec;
    world().trace().log(formatOffset(vec));
}

void CurveController::registerClass(engine::Registry& registry) {
    registry.add<CurveController>("CurveController")
        .field("speed", &CurveController::speed)
        .field("randomRangeX", &CurveController::randomRangeX)
        .field("randomRangeY", &CurveController::randomRangeY)
        .field("mat", &CurveController::mat)
        .field("isDead", &CurveController::isDead)
        .field("curOffset", &CurveController::curOffset)
        .field("randOffset", &CurveController::randOffset)
        .op("SetVector", &CurveController::SetVector);
}
