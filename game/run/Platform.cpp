/*
 * Turns named messages into changes on the tile: two switch a child on, the others reach the
 * animator through setTrigger, at once or from a routine that waits first. Destroy alone acts on
 * the whole object.
 */
#include "run/Platform.h"

#include <utility>

#include "engine/core/animator.h"
#include "engine/runtime/engine.h"
#include "run/GlobalValue.h"

void Platform::FirstPlatformOfPaths() {
    if (engine::GameObject* o = CorrectTurn.get()) o->setActive(true);
}

void Platform::PointOn() {
    if (engine::GameObject* o = Point.get()) o->setActive(true);
}

void Platform::WallOn() { SetTriggerDelay1Frame("wall"); }

void Platform::HitWall() {
    if (GlobalValue::levelPlaying >= 10) setTrigger("hit wall");
}

void Platform::Remove(float time) { delayRemove(time); }

void Platform::Destroy() { world().destroy(gameObject()); }

// The string is moved into the routine because the caller's argument is gone by the time it runs.
void Platform::SetTriggerDelay1Frame(std::string trigger) {
    startRoutine(engine::Wait::nextFrame(), [this, trigger = std::move(trigger)] { setTrigger(trigger); });
}

void Platform::delayRemove(float time) {
    startRoutine(engine::Wait::forSeconds(time), [this] { setTrigger("remove"); });
}

void Platform::setTrigger(std::string_view trigger) {
    engine::Animator* animator = gameObject().getComponent<engine::Animator>();
    // Without an animator the trigger is dropped and logged, and the tile stays as it is.
    if (!animator) {
        world().trace().error("Platform: object '" + gameObject().path() + "': no Animator for trigger '" +
                               std::string(trigger) + "'");
        return;
    }
    animator->setTrigger(std::string(trigger));
}
