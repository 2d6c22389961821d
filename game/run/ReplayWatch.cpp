#include "run/ReplayWatch.h"

#include "engine/core/field_codec.h"
#include "engine/core/time.h"
#include "engine/runtime/engine.h"
#include "run/GameManager.h"
#include "run/GlobalValue.h"
#include "run/RunRecord.h"

namespace {
constexpr double kFastScale = 2.0;
}  // namespace

void ReplayWatch::start() { startTime = world().time(); }

void ReplayWatch::PressPlay() {
    pressedPlay = true;
    GlobalValue::levelPlaying = RunRecord::Playback()->level;
    if (engine::Component* menu = world().scene().findFirstOfClass("GUIManager")) {
        if (const engine::OperationInfo* play = menu->classInfo().findOperation("Play")) {
            play->invoke(*menu, engine::OpArg{});
            return;
        }
    }
    if (auto* gm = GameManager::instance.get()) gm->Play();
}

void ReplayWatch::update() {
    auto* e = dynamic_cast<engine::Engine*>(&world());
    if (!RunRecord::PlayingBack()) {
        // The replay is over: the game goes on at its own speed.
        if (e && e->timeScale() != 1.0) e->setTimeScale(1.0);
        return;
    }
    if (e && !e->platform().headless() && world().get<engine::Input>().keyDown("f"))
        e->setTimeScale(e->timeScale() == 1.0 ? kFastScale : 1.0);
    if (!pressedPlay && !RunRecord::Running() && engine::timeReached(world().time() - startTime, menuPause))
        PressPlay();
}

void ReplayWatch::registerClass(engine::Registry& registry) {
    registry.add<ReplayWatch>("ReplayWatch").field("menuPause", &ReplayWatch::menuPause);
}
