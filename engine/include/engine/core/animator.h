// Animation controllers: named triggers, each bound to a clip of the object's
// template. A clip moves, turns or scales the object or its children over time
// (keys are local placements, linearly interpolated) and can call a named
// operation of the object's components at a key frame.
//
//   { "class": "Animator", "clips": {
//       "remove": { "tracks": [ { "target": "Floor", "property": "position",
//                                 "keys": [[0, [0,0,0]], [0.5, [0,-3,0]]] } ],
//                   "events": [ { "time": 0.5, "call": "Destroy" } ] } } }
//
// Setting a trigger marks it; the next animation update (frame step 8) takes it
// and plays its clip from the start. Clips of different triggers may play at
// once; a clip holds its last key when it ends.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/registry.h"

namespace engine {

struct AnimationTrack {
    enum class Property { Position, Rotation, Scale };
    std::string target;  // child path from the animated object; empty for the object itself
    Property property = Property::Position;
    std::vector<std::pair<float, Vec3>> keys;  // (seconds, value), sorted by time
};

struct AnimationEvent {
    float time = 0;
    std::string operation;
};

struct AnimationClip {
    std::string trigger;
    float duration = 0;
    std::vector<AnimationTrack> tracks;
    std::vector<AnimationEvent> events;
};

// Clips are shared by every copy of a template.
struct AnimationClipSet {
    std::vector<AnimationClip> clips;
    const AnimationClip* find(std::string_view trigger) const;
};

template <>
struct FieldCodec<std::shared_ptr<const AnimationClipSet>> {
    static Status read(std::shared_ptr<const AnimationClipSet>& v, const Json& j, const FieldContext& ctx);
    static Json write(const std::shared_ptr<const AnimationClipSet>& v);
};

class Animator : public Component {
public:
    std::shared_ptr<const AnimationClipSet> clips;

    // Marks a trigger; taken at the next animation update. Scene data calls
    // it as the operation "SetTrigger".
    void setTrigger(const std::string& trigger);
    bool isPlaying(std::string_view trigger) const;
    bool hasPendingTrigger(std::string_view trigger) const;

    void animationStep(float dt) override;
    // Room for every clip at once, taken when the object is made, so that
    // setting a trigger later allocates nothing.
    void onCreate() override;

    static void registerClass(Registry& registry);

private:
    struct Playing {
        const AnimationClip* clip;
        float time;
        std::size_t nextEvent;
    };
    void apply(const AnimationClip& clip, float time);
    std::vector<const AnimationClip*> pending_;
    std::vector<Playing> playing_;
};

}  // namespace engine
