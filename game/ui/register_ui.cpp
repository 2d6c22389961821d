/*
 * Hands the same registry to the registerClass of each component class in turn, leaving names and
 * details to the classes; a new class of this group needs its include and its call here.
 */
#include "ui/register_ui.h"

#include "ui/CounterPulse.h"
#include "ui/GUIManager.h"
#include "ui/ReloadScene.h"
#include "ui/SetText.h"
#include "wallet/Coins_Save.h"
#include "world/CurveController.h"
#include "world/CurvedControls.h"

void registerUiComponents(engine::Registry& registry) {
    GUIManager::registerClass(registry);
    CounterPulse::registerClass(registry);
    ReloadScene::registerClass(registry);
    SetText::registerClass(registry);
    Coins_Save::registerClass(registry);
    CurveController::registerClass(registry);
    CurvedControls::registerClass(registry);
}
