/*
 * Reads animation clips from JSON and plays them on a game object and its children. setTrigger
 * only queues a clip; animationStep starts the queued ones, moves each playing clip on, writes its
 * tracks to the objects and calls its events. Several clips may play at once and are applied in
 * the order of playing_, so where two drive the same property the later one holds. Both lists
 * point into the set held by clips, which must stay alive while they do.
 */
#include "engine/core/animator.h"

#include <algorithm>

#include "engine/core/field_codec.h"
#include "engine/core/object.h"
#include "engine/core/scene.h"
#include "engine/core/world.h"

namespace engine {

const AnimationClip* AnimationClipSet::find(std::string_view trigger) const {
    for (const auto& c : clips)
        if (c.trigger == trigger) return &c;
    return nullptr;
}

// The set is built aside and assigned to v only at the end, so an error anywhere leaves the old
// value in place. Unknown keys are errors rather than being skipped.
Status FieldCodec<std::shared_ptr<const AnimationClipSet>>::read(std::shared_ptr<const AnimationClipSet>& v,
                                                                 const Json& j, const FieldContext&) {
    if (!j.is_object()) return Error{"expected an object of clips by trigger name"};
    auto set = std::make_shared<AnimationClipSet>();
    for (auto& [trigger, cj] : j.items()) {
        const std::string at = "clip '" + trigger + "': ";
        if (!cj.is_object()) return Error{at + "expected an object"};
        AnimationClip clip;
        clip.trigger = trigger;
        for (auto& [key, value] : cj.items()) {
            if (key == "tracks") {
                if (!value.is_array()) return Error{at + "tracks: expected a list"};
                for (const Json& tj : value) {
                    if (!tj.is_object()) return Error{at + "a track must be an object"};
                    AnimationTrack track;
                    for (auto& [tk, tv] : tj.items()) {
                        if (tk == "target") {
                            if (!tv.is_string()) return Error{at + "track target: expected a string"};
                            track.target = tv.get<std::string>();
                        } else if (tk == "property") {
                            // A value that is not a string becomes empty here and falls through to
                            // the error below.
                            const std::string p = tv.is_string() ? tv.get<std::string>() : "";
                            if (p == "position")
                                track.property = AnimationTrack::Property::Position;
                            else if (p == "rotation")
                                track.property = AnimationTrack::Property::Rotation;
                            else if (p == "scale")
                                track.property = AnimationTrack::Property::Scale;
                            else
                                return Error{at + "track property: expected position, rotation or scale"};
                        } else if (tk == "keys") {
                            if (!tv.is_array() || tv.empty())
                                return Error{at + "keys: expected a list of [time, [x,y,z]]"};
                            for (const Json& kj : tv) {
                                if (!kj.is_array() || kj.size() != 2 || !kj[0].is_number())
                                    return Error{at + "keys: expected a list of [time, [x,y,z]]"};
                                Vec3 val;
                                FieldContext none;
                                if (Status e = FieldCodec<Vec3>::read(val, kj[1], none); !e)
                                    return Error{at + "key value: " + e.error()};
                                const float t = kj[0].get<float>();
                                // Equal times are allowed and make a jump: with two keys at 1.0,
                                // the first holds up to 1.0 and the second counts from there on.
                                if (!track.keys.empty() && t < track.keys.back().first)
                                    return Error{at + "keys must be in time order"};
                                track.keys.emplace_back(t, val);
                            }
                        } else {
                            return Error{at + "unknown track key '" + tk + "'"};
                        }
                    }
                    // The check on an empty list does not catch a track with no \"keys\" entry at
                    // all, and apply reads the first and last key without asking.
                    if (track.keys.empty()) return Error{at + "a track needs keys"};
                    // A clip lasts until its latest key or event: keys up to 1.0 and an event at
                    // 1.5 give 1.5.
                    clip.duration = std::max(clip.duration, track.keys.back().first);
                    clip.tracks.push_back(std::move(track));
                }
            } else if (key == "events") {
                if (!value.is_array()) return Error{at + "events: expected a list"};
                for (const Json& ej : value) {
                    if (!ej.is_object() || !ej.contains("time") || !ej["time"].is_number() || !ej.contains("call") ||
                        !ej["call"].is_string())
                        return Error{at + "an event needs \"time\" and \"call\""};
                    clip.events.push_back({ej["time"].get<float>(), ej["call"].get<std::string>()});
                    clip.duration = std::max(clip.duration, clip.events.back().time);
                }
                // animationStep walks the events with an index and stops at the first that is not
                // yet due, so they must be in time order. The stable sort keeps events of equal
                // time as the data lists them.
                std::stable_sort(clip.events.begin(), clip.events.end(),
                                 [](const AnimationEvent& a, const AnimationEvent& b) { return a.time < b.time; });
            } else {
                return Error{at + "unknown key '" + key + "'"};
            }
        }
        set->clips.push_back(std::move(clip));
    }
    v = std::move(set);
    return {};
}

// Writes the trigger names alone, without tracks or events; a null set gives an empty list.
Json FieldCodec<std::shared_ptr<const AnimationClipSet>>::write(const std::shared_ptr<const AnimationClipSet>& v) {
    Json a = Json::array();
    if (v)
        for (const auto& c : v->clips) a.push_back(c.trigger);
    return a;
}

// Neither list holds a clip twice, so room for each clip once is enough and playing does not
// allocate while clips stays the same set.
void Animator::onCreate() {
    const std::size_t n = clips ? clips->clips.size() : 0;
    pending_.reserve(n);
    playing_.reserve(n);
}

void Animator::setTrigger(const std::string& trigger) {
    // Traced before the lookup, so triggers that match no clip show up as well.
    if (Scene* scene = gameObject().scene()) scene->world().traceAnim(gameObject(), trigger);
    const AnimationClip* clip = clips ? clips->find(trigger) : nullptr;
    if (!clip) return;  // a trigger the controller lacks plays nothing
    // Setting a trigger twice before the next step starts its clip once.
    if (std::find(pending_.begin(), pending_.end(), clip) == pending_.end()) pending_.push_back(clip);
}

bool Animator::isPlaying(std::string_view trigger) const {
    return std::any_of(playing_.begin(), playing_.end(), [&](const Playing& p) { return p.clip->trigger == trigger; });
}

bool Animator::hasPendingTrigger(std::string_view trigger) const {
    return std::any_of(pending_.begin(), pending_.end(), [&](const AnimationClip* c) { return c->trigger == trigger; });
}

void Animator::apply(const AnimationClip& clip, float time) {
    for (const AnimationTrack& track : clip.tracks) {
        // An empty target means the animator's own object. A child that is not found skips this
        // track only; the others still play.
        GameObject* target = track.target.empty() ? &gameObject() : gameObject().findChild(track.target);
        if (!target) continue;
        // The last key is the starting assumption: it holds when time lies past all keys and the
        // loop below finds none.
        Vec3 value = track.keys.back().second;
        if (time <= track.keys.front().first) {
            value = track.keys.front().second;
        } else {
            for (std::size_t i = 1; i < track.keys.size(); ++i) {
                const auto& [t1, v1] = track.keys[i];
                if (time <= t1) {
                    const auto& [t0, v0] = track.keys[i - 1];
                    // The share of the way between the two keys: with keys at 1 and 3, time 1.5
                    // gives 0.25, a quarter of the way from v0 to v1.
                    const float u = t1 > t0 ? (time - t0) / (t1 - t0) : 1.0f;
                    value = v0 + (v1 - v0) * u;
                    break;
                }
            }
        }
        switch (track.property) {
            case AnimationTrack::Property::Position:
                target->setLocalPosition(value);
                break;
            case AnimationTrack::Property::Rotation:
                // Angles are interpolated as plain numbers, one by one, so a turn from 350 to 10
                // runs back through 180.
                target->setLocalEuler(value);
                break;
            case AnimationTrack::Property::Scale:
                target->setLocalScale(value);
                break;
        }
    }
}

// Queued clips start first and already get this step's dt. A trigger set by an event during the
// step lands in pending_ after it was cleared, so its clip starts with the next step.
void Animator::animationStep(float dt) {
    for (const AnimationClip* clip : pending_) {
        auto it = std::find_if(playing_.begin(), playing_.end(), [&](const Playing& p) { return p.clip == clip; });
        if (it != playing_.end()) {
            // A clip that is triggered while playing starts over in its old place in the list,
            // with its events due again.
            it->time = 0;
            it->nextEvent = 0;
        } else {
            playing_.push_back({clip, 0.0f, 0});
        }
    }
    pending_.clear();
    // Lets the loop notice after each event whether the object still exists.
    const ObjectRef self(&gameObject());
    for (std::size_t i = 0; i < playing_.size();) {
        Playing& p = playing_[i];
        // Time is not cut off at the duration. A step that overshoots still lands exactly on the
        // end pose, because apply holds the last key.
        p.time += dt;
        apply(*p.clip, p.time);
        const AnimationClip& clip = *p.clip;
        // Events may remove the object; stop touching it when they do.
        while (p.nextEvent < clip.events.size() && clip.events[p.nextEvent].time <= p.time) {
            // The index moves on before the call, so an event fires once per run. A long step
            // fires all that are due: from 0 with dt 0.5, events at 0.1 and 0.4 both run.
            const std::string& opName = clip.events[p.nextEvent++].operation;
            GameObject& o = gameObject();
            // Goes by index and asks for the size each time, since an operation may add components
            // and so invalidate iterators. Each component whose class knows the operation gets the
            // call.
            for (std::size_t k = 0; k < o.components().size(); ++k) {
                Component& c = *o.components()[k];
                if (const OperationInfo* op = c.classInfo().findOperation(opName))
                    if (auto arg = messageArg(op->param, std::nullopt)) op->invoke(c, *arg);
            }
            // The animator goes with its object, so no member may be touched from here on; leaving
            // only the inner loop would not do.
            if (!self.get()) return;
        }
        if (playing_[i].time >= clip.duration && playing_[i].nextEvent >= clip.events.size()) {
            // The next clip moves into this index, so i must stay as it is.
            playing_.erase(playing_.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
}

void Animator::registerClass(Registry& registry) {
    registry.add<Animator>("Animator").field("clips", &Animator::clips).op("SetTrigger", &Animator::setTrigger);
}

}  // namespace engine
