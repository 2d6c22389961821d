/*
 * Puts text and button actions into the objects a service screen refers to, skipping references
 * that resolve to nothing. Call show before setRowActions, because show clears the actions along
 * with the old lines. The screen ends by destroying its own game object.
 */
#include "online/service_screen.h"

#include "engine/core/field_codec.h"
#include "engine/runtime/engine.h"
#include "engine/ui/widgets.h"

namespace online {

using engine::GameObject;
using engine::ObjectRef;
using engine::Registry;
using engine::Text;

void ServiceScreen::Close() { world().destroy(gameObject()); }

void ServiceScreen::show(const std::string& heading, const std::vector<std::string>& lines) {
    auto write = [](const ObjectRef& ref, const std::string& text) {
        if (GameObject* o = ref.get())
            if (auto* t = o->getComponent<Text>()) t->text = text;
    };
    write(title, heading);
    // Goes over every row, not every line, so a shorter list leaves no old text: 3 lines on 12
    // rows blank the last 9. Lines past the last row are dropped.
    for (std::size_t i = 0; i < rows.size(); ++i) write(rows[i], i < lines.size() ? lines[i] : "");
    setRowActions({});
}

void ServiceScreen::setRowActions(const std::vector<std::function<void()>>& actions) {
    for (std::size_t i = 0; i < rowButtons.size(); ++i) {
        GameObject* o = rowButtons[i].get();
        if (!o) continue;
        // An empty function counts as no action, and `actions` may be shorter than the buttons.
        const bool shown = i < actions.size() && actions[i];
        if (auto* button = o->getComponent<engine::Button>()) {
            // Replaced, not added to, or a refilled row would also run its former action.
            button->listeners.clear();
            if (shown) button->listeners.push_back(actions[i]);
        }
        if (o->activeSelf() != shown) o->setActive(shown);
    }
}

void ServiceScreen::say(const std::string& text) {
    if (GameObject* o = message.get())
        if (auto* t = o->getComponent<Text>()) t->text = text;
}

void ServiceScreen::registerClass(Registry& registry) {
    registry.add<ServiceScreen>("ServiceScreen")
        .field("title", &ServiceScreen::title)
        .field("rows", &ServiceScreen::rows)
        .field("rowButtons", &ServiceScreen::rowButtons)
        .field("message", &ServiceScreen::message)
        .op("Close", &ServiceScreen::Close);
}

}  // namespace online
