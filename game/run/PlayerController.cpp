#include "run/PlayerController.h"

#include <cstdint>

#include "engine/runtime/engine.h"
#include "engine/audio/clip_assets.h"
#include "engine/core/math.h"
#include "engine/physics/physics.h"
#include "engine/render/mesh_renderer.h"
#include "run/CreatePlatform.h"
#include "run/GameManager.h"
#include "run/GameState.h"
#include "run/GlobalValue.h"
#include "run/RunRecord.h"
#include "shared/Haptics.h"
#include "shared/SceneEvents.h"
#include "shared/StoredSettings.h"
#include "ui/SoundManager.h"

namespace {
constexpr float kCorrectTurnVolume = 0.75f;
constexpr float kHitWallVolume = 0.45f;
constexpr float kHoldSeconds = 1.0f;  // the figure stands still this long after start-up
// Below its height on the path by this much, the figure is off the path for
// good (a tile's top is a whole unit above this, and a bounce never dips).
constexpr float kFallDepth = 0.6f;
constexpr int kLossBuzzMilliseconds = 200;
}  // namespace

void PlayerController::start() {
    speed *= world().fixedDeltaTime();
    moving = {-speed, 0, speed};  // the first path runs left
    rend = gameObject().getComponent<engine::MeshRenderer>();
    restHeight = gameObject().position().y;
    if (auto* body = gameObject().getComponent<engine::Rigidbody>()) body->isKinematic = true;
    DelayAndFall(kHoldSeconds);
}

void PlayerController::DelayAndFall(float time) {
    startRoutine(engine::Wait::forSeconds(time), [this] {
        allowMoving = true;
        // From now on gravity acts too: the figure falls where no tile holds it up.
        if (auto* body = gameObject().getComponent<engine::Rigidbody>()) body->isKinematic = false;
    });
}

void PlayerController::update() {
    // A replay being played brings its own taps, at the steps they took effect.
    if (RunRecord::PlayingBack()) return;
    if (allowMoving && world().get<engine::Input>().anyDown() && GameManager::CurrentState() == GameState::Playing) Turn();
}

void PlayerController::Turn() {
    SoundManager::PlaySfx(soundTurn);
    // The menu's "Tap to turn" hint is for players who never turned.
    if (StoredSettings::GetInt(GlobalValue::firstTurnDone, 0) == 0) StoredSettings::SetInt(GlobalValue::firstTurnDone, 1);
    RunRecord::Turned();
    allowCreatePath = true;
    float angle = 0;
    // A turn always heads forward, also right after a wall sent the figure back.
    if (moveHorizontal) {
        moveHorizontal = false;
        moving = {speed, 0, speed};
        angle = 45;
    } else {
        moveHorizontal = true;
        moving = {-speed, 0, speed};
        angle = -45;
    }
    if (engine::GameObject* graphics = playerGraphics.get()) graphics->setWorldEuler({0, angle, 0});
}

void PlayerController::fixedUpdate() {
    if (allowMoving && GameManager::CurrentState() == GameState::Playing) {
        // A live tap read in the last frame step turned the figure before
        // this step; a replay's tap recorded at this count does the same.
        while (RunRecord::TurnDue()) Turn();
        gameObject().translateLocal(moving);
        RunRecord::Stepped();
        CheckFall();
    }
}

void PlayerController::CheckFall() {
    if (falling || gameObject().position().y >= restHeight - kFallDepth) return;
    falling = true;
    SoundManager::PlaySfx(soundLose);
    Haptics::Vibrate(kLossBuzzMilliseconds);
}

void PlayerController::Collect(engine::GameObject& pickup, const char* event) {
    SoundManager::PlaySfx(soundCollectPoint);
    if (rend && !randomColor.empty()) {
        const auto n = static_cast<std::int32_t>(randomColor.size());
        rend->material().color = randomColor[static_cast<std::size_t>(world().random().range(0, n))];
    }
    if (pointFx) world().instantiate(*pointFx.value, pickup.position());
    world().destroy(pickup);
    SceneEvents::Broadcast(event);
}

void PlayerController::onTriggerEnter(engine::Collider& other) {
    // The contact handling looks at no run state: the first matching tag acts.
    engine::GameObject& volume = other.gameObject();
    const std::string& tag = volume.tag();
    if (tag == "Finish") {
        if (auto* gm = GameManager::instance.get()) gm->GameOver();
    } else if (tag == "CorrectTurn") {
        SoundManager::PlaySfx(soundCorrectTurn, kCorrectTurnVolume);
        world().destroy(volume);  // so the marked turn counts once
        GlobalValue::levelPlayingPathLeft = engine::addSaturated(GlobalValue::levelPlayingPathLeft, -1);
    } else if (tag == "Coin") {
        Collect(volume, "Coin_Collected");
    } else if (tag == "Diamond") {
        Collect(volume, "Diamond_Collected");
    } else if (tag == "Heart") {
        Collect(volume, "Heart_Collected");
    } else if (tag == "Door") {
        SoundManager::PlaySfx(soundFinish);
        if (auto* gm = GameManager::instance.get()) gm->GameSuccess();
        if (finishFx) world().instantiate(*finishFx.value, volume.position());
        gameObject().setActive(false);  // no moving, turning or second door contact until the reload
    } else if (tag == "Wall") {
        SoundManager::PlaySfx(soundHitWall, kHitWallVolume);
        if (engine::GameObject* rotation = playerRotation.get()) rotation->rotateLocal({0, 180, 0});
        if (engine::GameObject* tile = volume.parent()) tile->sendMessage("HitWall");
        if (allowCreatePath) {
            if (auto* generator = CreatePlatform::instance.get()) generator->CreateWall();
            // Cleared even when the generator is still laying and ignored the call.
            allowCreatePath = false;
        }
        moving = -moving;
    }
}

void PlayerController::registerClass(engine::Registry& registry) {
    registry.add<PlayerController>("PlayerController")
        .field("speed", &PlayerController::speed)
        .field("soundTurn", &PlayerController::soundTurn)
        .field("soundHitWall", &PlayerController::soundHitWall)
        .field("soundCorrectTurn", &PlayerController::soundCorrectTurn)
        .field("soundCollectPoint", &PlayerController::soundCollectPoint)
        .field("soundFinish", &PlayerController::soundFinish)
        .field("soundLose", &PlayerController::soundLose)
        .field("randomColor", &PlayerController::randomColor)
        .field("pointFx", &PlayerController::pointFx)
        .field("finishFx", &PlayerController::finishFx)
        .field("playerRotation", &PlayerController::playerRotation)
        .field("playerGraphics", &PlayerController::playerGraphics);
}
