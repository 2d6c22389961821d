// The player's figure: runs by itself along a forward diagonal, swings onto the
// other one on every tap, and drives the run through its contacts with tagged
// trigger volumes (walls, marked turns, pickups, the door, the finish volume).
#pragma once

#include <vector>

#include "engine/core/assets.h"
#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/object.h"

namespace engine {
class Registry;
class MeshRenderer;
struct AudioClip;
}  // namespace engine

class PlayerController : public engine::Component {
public:
    // Units per second along each of x and z; from start-up on, the
    // displacement per physics step.
    float speed = 10;
    const engine::AudioClip* soundTurn = nullptr;
    const engine::AudioClip* soundHitWall = nullptr;
    const engine::AudioClip* soundCorrectTurn = nullptr;
    const engine::AudioClip* soundCollectPoint = nullptr;
    const engine::AudioClip* soundFinish = nullptr;
    // Played once when the figure drops off the path during a run, so the
    // loss is heard while the fall is seen (the finish volume lies below).
    const engine::AudioClip* soundLose = nullptr;
    // Colours the figure takes on at each pickup; the scene gives at least
    // one. The worn look replaces them with shades of its own colour
    // (CharacterLook), so a character stays recognisable.
    std::vector<engine::Color> randomColor;
    engine::TemplateRef pointFx;   // created where a pickup was
    engine::TemplateRef finishFx;  // created where the door is
    // Turned half round at every wall (relative); holds playerGraphics.
    engine::ObjectRef playerRotation;
    // The visible body; its world facing is set at every turn (absolute).
    engine::ObjectRef playerGraphics;

    void start() override;
    void update() override;
    void fixedUpdate() override;
    void onTriggerEnter(engine::Collider& other) override;

    static void registerClass(engine::Registry& registry);

private:
    void DelayAndFall(float time);
    void Turn();
    void Collect(engine::GameObject& pickup, const char* event);
    void CheckFall();

    bool allowCreatePath = true;  // turned since the last wall (true before the first)
    engine::Vec3 moving{};        // displacement per physics step
    bool moveHorizontal = true;   // the last forward direction set was the left diagonal
    bool allowMoving = false;     // one second after start-up; gates turning and moving
    engine::MeshRenderer* rend = nullptr;
    float restHeight = 0;  // the figure's height on the path, taken at start-up
    bool falling = false;  // dropped off the path in this run: the loss was told
};
