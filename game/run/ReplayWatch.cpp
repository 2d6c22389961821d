#include "run/ReplayWatch.h"

#include "engine/core/field_codec.h"
#include "engine/core/registry.h"
#include "engine/core/time.h"
#include "engine/render/mesh_renderer.h"
#include "engine/runtime/engine.h"
#include "engine/ui/widgets.h"
#include "run/CameraFollow.h"
#include "run/GameManager.h"
#include "run/GlobalValue.h"
#include "run/RunRecord.h"

namespace {
constexpr double kFastScale = 2.0;
// Just above a tile's top (tiles stand at 0 and are a unit high).
constexpr float kMarkHeight = 0.52f;
}  // namespace

void ReplayWatch::start() {
    startTime = world().time();
    if (RunRecord::PlayingBack()) ShowControls();
}

void ReplayWatch::ShowControls() {
    auto* e = dynamic_cast<engine::Engine*>(&world());
    if (!e) return;
    auto tpl = e->assets().findTemplate("ReplayControls");
    if (!tpl) return;  // asset folders made for tests may leave it out
    engine::GameObject* root = e->instantiate(**tpl, engine::Vec3{});
    controls = root->ref();
    const engine::ObjectRef self = gameObject().ref();
    auto wire = [&](const char* name, void (ReplayWatch::*action)()) {
        engine::GameObject* o = world().scene().findObject(name);
        auto* button = o ? o->getComponent<engine::Button>() : nullptr;
        if (!button) return;
        button->listeners.push_back([self, action] {
            if (engine::GameObject* watch = self.get())
                if (auto* w = watch->getComponent<ReplayWatch>()) (w->*action)();
        });
    };
    wire("ReplayBack", &ReplayWatch::Back);
    wire("ReplaySpeed", &ReplayWatch::ToggleSpeed);
    ShowSpeed();
}

void ReplayWatch::ShowSpeed() {
    auto* e = dynamic_cast<engine::Engine*>(&world());
    engine::GameObject* label = world().scene().findObject("ReplaySpeedLabel");
    auto* text = label ? label->getComponent<engine::Text>() : nullptr;
    if (e && text) text->text = e->timeScale() == 1.0 ? "Speed 1x" : "Speed 2x";
}

bool ReplayWatch::OnScreen() const { return controls.get() != nullptr; }

void ReplayWatch::ToggleSpeed() {
    auto* e = dynamic_cast<engine::Engine*>(&world());
    if (!e || !RunRecord::PlayingBack()) return;
    const bool fast = e->timeScale() == 1.0;
    e->setTimeScale(fast ? kFastScale : 1.0);
    world().trace().log(fast ? "replay: double speed" : "replay: normal speed");
    ShowSpeed();
}

void ReplayWatch::Back() {
    world().trace().log("replay: back to the menu");
    // A run under way is given up as with Escape (GameManager brings the
    // player's level back); before it starts, or during the fall, the menu
    // comes at once.
    if (RunRecord::Running() && RunRecord::PlayingBack())
        if (GameManager* gm = GameManager::instance.get()) return gm->Restart();
    RunRecord::StopPlayback();
    GlobalValue::ReturnToOwnLevel();
    GlobalValue::isRestart = true;
    world().reloadScene();
}

bool ReplayWatch::WatchFromBoard(engine::World& world, const replay::Replay& r) {
    if (RunRecord::Running() || RunRecord::PlayingBack()) return false;
    if (GlobalValue::ownLevelWhileWatching <= 0) GlobalValue::ownLevelWhileWatching = GlobalValue::levelPlaying;
    RunRecord::BeginPlayback(r);
    GlobalValue::isRestart = true;
    world.reloadScene();
    return true;
}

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
    if (e && !e->platform().headless() && world().get<engine::Input>().keyDown("f")) ToggleSpeed();
    if (!pressedPlay && !RunRecord::Running() && engine::timeReached(world().time() - startTime, menuPause))
        PressPlay();
}

void ReplayWatch::registerClass(engine::Registry& registry) {
    registry.add<ReplayWatch>("ReplayWatch").field("menuPause", &ReplayWatch::menuPause);
}
