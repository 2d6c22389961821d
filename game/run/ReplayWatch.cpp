#include "run/ReplayWatch.h"

#include "engine/core/field_codec.h"
#include "engine/core/time.h"
#include "engine/core/registry.h"
#include "engine/render/mesh_renderer.h"
#include "engine/runtime/engine.h"
#include "run/CameraFollow.h"
#include "run/GameManager.h"
#include "run/GlobalValue.h"
#include "run/RunRecord.h"

namespace {
constexpr double kFastScale = 2.0;
// Just above a tile's top (tiles stand at 0 and are a unit high).
constexpr float kMarkHeight = 0.52f;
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

void ReplayWatch::fixedUpdate() {
    // After the figure's own step: a tap it took in this step is in the record.
    if (!RunRecord::PlayingBack() || !RunRecord::Running()) return;
    watching = true;
    if (RunRecord::Taps().size() == tapsSeen) return;
    tapsSeen = RunRecord::Taps().size();
    if (engine::GameObject* player = world().scene().findObject("Player")) {
        haveTap = true;
        tapX = player->position().x;
        tapZ = player->position().z;
    }
}

void ReplayWatch::MarkLoss() {
    marked = true;
    const std::optional<replay::Replay>& last = RunRecord::Last();
    if (!last || last->won) return;
    world().trace().log(last->taps.empty() ? std::string("replay: lost before any tap")
                                           : "replay: lost after the tap at step " + std::to_string(last->taps.back()));
    if (!haveTap) return;
    // A flat red slab on the tile the last tap was made on, just above its top.
    auto mark = std::make_unique<engine::GameObject>("LossMarker");
    const engine::ClassInfo* info = world().registry().find("Renderer");
    if (!info) return;
    auto* made = dynamic_cast<engine::MeshRenderer*>(&mark->addComponent(info->create()));
    if (!made) return;
    engine::MeshRenderer& r = *made;
    r.mesh = "cube";
    if (auto path = world().assets().findMaterial("Path")) r.sharedMaterial = *path;
    r.material().color = {0.92f, 0.12f, 0.12f, 1.0f};
    mark->setLocalScale({1.3f, 0.08f, 1.3f});
    engine::GameObject& placed = world().scene().adopt(std::move(mark));
    placed.setPosition({tapX, kMarkHeight, tapZ});
    // The camera stops following the fall and moves to show the mark where
    // it shows the figure now.
    engine::GameObject* figure = world().scene().findObject("Player");
    if (auto* follow = world().scene().findFirst<CameraFollow>(); follow && figure) {
        follow->hold();
        engine::Vec3 camera = follow->gameObject().position();
        camera.x += tapX - figure->position().x;
        camera.z += tapZ - figure->position().z;
        follow->gameObject().setPosition(camera);
    }
}

void ReplayWatch::update() {
    auto* e = dynamic_cast<engine::Engine*>(&world());
    if (!RunRecord::PlayingBack()) {
        if (watching && !marked) MarkLoss();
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
