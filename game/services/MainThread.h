// Handlers that the platform's service layers call on their own threads,
// brought onto the main thread: the call is posted to the world's queue and
// runs at the start of the next frame, only if the component still exists
// (a scene reload in between drops it).
#pragma once

#include <tuple>
#include <utility>

#include "engine/core/component_ref.h"
#include "engine/core/registry.h"
#include "engine/core/world.h"

template <class C, class Fn>
auto onMainThread(C* component, Fn fn) {
    engine::World* e = &component->world();
    return [e, self = engine::ComponentRef<C>(component), fn = std::move(fn)](const auto&... args) {
        e->post([self, fn, values = std::make_tuple(args...)] {
            if (C* c = self.get()) std::apply([&](const auto&... a) { fn(*c, a...); }, values);
        });
    };
}
