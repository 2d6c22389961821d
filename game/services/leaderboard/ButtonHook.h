// Adds a component's click handler to the Button on its own object (at the
// component's creation); an error line when there is no button.
#pragma once

#include <string>

#include "engine/runtime/engine.h"
#include "engine/core/object.h"
#include "engine/ui/widgets.h"

template <class C>
void hookOwnButton(C* component, const char* className) {
    engine::Button* button = component->gameObject().template getComponent<engine::Button>();
    if (!button) {
        component->world().trace().error(std::string(className) + ": no Button on '" + component->gameObject().name() +
                                          "'");
        return;
    }
    button->listeners.push_back([self = engine::ComponentRef<C>(component)] {
        if (C* c = self.get()) c->OnClicked();
    });
}
