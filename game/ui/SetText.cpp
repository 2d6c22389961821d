/*
 * Copies one text field into the Text widget on the same object, once at creation; without such a
 * widget it logs an error naming the object and changes nothing.
 */
#include "ui/SetText.h"

#include "engine/runtime/engine.h"
#include "engine/core/field_codec.h"
#include "engine/core/object.h"
#include "engine/ui/widgets.h"

void SetText::onCreate() {
    engine::Text* label = gameObject().getComponent<engine::Text>();
    if (!label) {
        world().trace().error("SetText: object '" + gameObject().path() + "': no Text to set");
        return;
    }
    label->text = AndroidText;
}

void SetText::registerClass(engine::Registry& registry) {
    registry.add<SetText>("SetText").field("iOSText", &SetText::iOSText).field("AndroidText", &SetText::AndroidText);
}
