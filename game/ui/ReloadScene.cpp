/*
 * Ties the Button on the same object to the scene reload at creation; each click then goes through
 * the stored object reference to OnClicked, which is also registered as an operation under its
 * name.
 */
#include "ui/ReloadScene.h"

#include "engine/runtime/engine.h"
#include "engine/core/object.h"
#include "engine/ui/widgets.h"

void ReloadScene::onCreate() {
    engine::Button* button = gameObject().getComponent<engine::Button>();
    if (!button) {
        world().trace().error("ReloadScene: object '" + gameObject().path() + "': no Button to listen to");
        return;
    }
    // Found again at each click, so the handler never outlives the component.
    button->listeners.push_back([self = gameObject().ref()] {
        // A click does nothing once the object or its ReloadScene is gone.
        if (engine::GameObject* o = self.get())
            if (auto* r = o->getComponent<ReloadScene>()) r->OnClicked();
    });
}

void ReloadScene::OnClicked() { world().reloadScene(); }

void ReloadScene::registerClass(engine::Registry& registry) {
    registry.add<ReloadScene>("ReloadScene").op("OnClicked", &ReloadScene::OnClicked);
}
