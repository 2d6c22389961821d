/*
 * Checks how named scene events turn into changes of the wallet, the displays and the menus, and
 * how a faulty reaction list is turned down. The running tests broadcast an event or click a
 * button that sends one, then read the stored settings and the labels straight away, as reactions
 * run within the broadcast. Listeners belong to the loaded scene, so two tests replace the scene
 * and make sure that the former one no longer acts. The last two look at the error text and at
 * what a refused list leaves undone.
 */
#include "shared/SceneReactions.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "engine/core/scene_file.h"
#include "menu_scene.h"
#include "shared/SceneEvents.h"

namespace {

using ReactionsTest = MenuFixture;

// Starting from 4 coins and 12 diamonds, two coin events give 6 and one diamond event gives 13, in
// the settings and on the label alike. The fallback of -1 passed to getInt makes a missing key
// fail instead of looking like a real amount.
TEST_F(ReactionsTest, CollectedPickupsFillTheWalletAndTheDisplay) {
    startMenu(R"({"Coins": 4, "Diamonds": 12})");
    EXPECT_EQ(textOf("DiamondsAmount"), "12") << "shown from the scene's start";

    SceneEvents::Broadcast("Coin_Collected");
    SceneEvents::Broadcast("Coin_Collected");
    EXPECT_EQ(engine->settings().getInt("Coins", -1), 6);
    SceneEvents::Broadcast("Diamond_Collected");
    EXPECT_EQ(engine->settings().getInt("Diamonds", -1), 13);
    EXPECT_EQ(textOf("DiamondsAmount"), "13");

    SceneEvents::Broadcast("Heart_Collected");  // no reaction: nothing changes
    EXPECT_EQ(engine->settings().getInt("Coins", -1), 6);
    EXPECT_EQ(engine->settings().getInt("Diamonds", -1), 13);
}

// No frame runs between a click and its check, so the menu has to open and close inside the click
// itself: the button sends its event and the reaction sets the objects active or inactive.
TEST_F(ReactionsTest, CharacterStoreOpensAndClosesByButtons) {
    startMenu();
    EXPECT_FALSE(shown("CharacterMenu"));
    click("StoreButton");
    EXPECT_TRUE(shown("CharacterMenu"));
    EXPECT_TRUE(shown("CharacterMenuNode"));
    click("BackButton");
    EXPECT_FALSE(shown("CharacterMenu"));
    EXPECT_EQ(traced("event", "Close_Character_Store"), 1);
}

// A listener left over from the first scene would count the diamond a second time, giving 4
// instead of 3. The label is looked up by name after the reload, so the text read is the new
// scene's.
TEST_F(ReactionsTest, ReactionsFollowTheReloadedScene) {
    startMenu(R"({"Diamonds": 2})");
    engine->reloadScene();
    frames(1);
    SceneEvents::Broadcast("Diamond_Collected");
    EXPECT_EQ(textOf("DiamondsAmount"), "3") << "the new scene's display";
    EXPECT_EQ(engine->settings().getInt("Diamonds", -1), 3) << "counted once, not once per scene loaded";
}

TEST_F(ReactionsTest, ScenesWithoutTheComponentDoNotReact) {
    startMenu(R"({"Coins": 1})");
    // A scene without a SceneReactions: the old listener must not act on it.
    writeFile("bare.json", R"({ "name": "bare", "objects": [ { "name": "Wallet", "template": "Wallet" } ],
                              "reactions": [ { "event": "Coin_Collected", "actions": [
                                { "call": { "object": "Wallet", "class": "Coins_Save", "operation": "AddCoins",
                                            "argument": 1 } } ] } ] })");
    // The call gives back something only when loading fails, so false means success. The reload
    // and the frame after it make the bare scene the running one before the event is sent.
    ASSERT_FALSE(engine->loadSceneFile(root / "bare.json"));
    engine->reloadScene();
    frames(1);
    SceneEvents::Broadcast("Coin_Collected");
    // The list in bare.json would add 1 coin, and so would a listener left from the menu scene. A
    // count still at 1 shows that neither of them acted.
    EXPECT_EQ(engine->settings().getInt("Coins", -1), 1);
}

TEST_F(ReactionsTest, BadReactionsAreRefusedWithWhereAndWhat) {
    startMenu();
    // Returns one string for three outcomes: a scene that does not parse, a list that is refused,
    // or "ok". The "scene error: " prefix keeps the first apart from the second, so a scene
    // failing for another reason cannot pass as the expected refusal.
    auto check = [&](const std::string& reactions) -> std::string {
        auto parsed = engine::parseSceneText(menuScene(reactions), "scene: test.json", engine->registry(),
                                             engine->assets());
        if (auto* e = std::get_if<std::string>(&parsed)) return "scene error: " + *e;
        auto r = readSceneReactions(*std::get<std::unique_ptr<engine::SceneFile>>(parsed));
        if (auto* e = std::get_if<std::string>(&r)) return *e;
        return "ok";
    };
    // Wraps a call body as the sole action of the sole reaction, which is why the errors of these
    // cases name reaction 0 and action 0.
    auto call = [](const std::string& body) {
        return R"([ { "event": "Coin_Collected", "actions": [ { "call": )" + body + " } ] } ]";
    };
    struct Case {
        const char* name;
        std::string reactions;
        const char* expected;  // a part of the error line, or "ok"
    };
    // Event names are not checked, since an event that nobody sends does no harm, but objects,
    // classes, operations and arguments are. The word "7" passes as a whole number while 1.5 does
    // not. Positions in the messages count from zero, so a fault in the second entry is reported
    // as reaction 1, along with its event name.
    const Case cases[] = {
        {"unknown events are fine", R"([ { "event": "Nobody_Sends_This", "actions": [] } ])", "ok"},
        {"no reactions at all", "[]", "ok"},
        {"a whole number given as a word", call(R"({ "object": "Wallet", "class": "Coins_Save", "operation": "AddCoins", "argument": "7" })"), "ok"},
        {"not a list", R"({ "event": "x" })", "expected a list"},
        {"unknown object", call(R"({ "object": "Purse", "class": "Coins_Save", "operation": "AddCoins", "argument": 1 })"),
         "reaction 0 ('Coin_Collected'): action 0: 'call': no object 'Purse' in the scene"},
        {"class not on the object", call(R"({ "object": "Canvas", "class": "Coins_Save", "operation": "AddCoins", "argument": 1 })"),
         "object 'Canvas' has no component 'Coins_Save'"},
        {"unknown operation", call(R"({ "object": "Wallet", "class": "Coins_Save", "operation": "AddGold", "argument": 1 })"),
         "class 'Coins_Save' has no operation 'AddGold'"},
        {"bad argument", call(R"({ "object": "Wallet", "class": "Coins_Save", "operation": "AddCoins", "argument": 1.5 })"),
         "'1.5' is not a valid argument for 'AddCoins'"},
        {"missing argument", call(R"({ "object": "Wallet", "class": "Coins_Save", "operation": "AddCoins" })"),
         "operation 'AddCoins' needs an argument"},
        {"argument to an operation without one", call(R"({ "object": "Wallet", "class": "Coins_Save", "operation": "BuyCoinsBig", "argument": 2 })"),
         "operation 'BuyCoinsBig' takes no argument"},
        {"unknown key in a call", call(R"({ "object": "Wallet", "class": "Coins_Save", "operation": "BuyCoinsBig", "arg": 2 })"),
         "unknown key 'arg'"},
        {"child path that does not exist", R"([ { "event": "e", "actions": [ { "showSetting": { "object": "HUD/Nothing", "key": "Diamonds" } } ] } ])",
         "no object 'HUD/Nothing' in the scene"},
        {"showSetting needs a text", R"([ { "event": "e", "actions": [ { "showSetting": { "object": "HUD", "key": "Diamonds" } } ] } ])",
         "object 'HUD' has no Text"},
        {"setActive needs a bool", R"([ { "event": "e", "actions": [ { "setActive": { "object": "HUD", "active": 1 } } ] } ])",
         "needs \"active\": true or false"},
        {"unknown action", R"([ { "event": "e", "actions": [ { "destroy": { "object": "HUD" } } ] } ])",
         "unknown action 'destroy'"},
        {"two actions in one entry", R"([ { "event": "e", "actions": [ { "setActive": { "object": "HUD", "active": true }, "showSetting": {} } ] } ])",
         "expected one of"},
        {"event missing", R"([ { "actions": [] } ])", "reaction 0: needs a \"event\" string"},
        {"second reaction is named", R"([ { "event": "a", "actions": [] }, { "event": "b", "actions": {} } ])",
         "reaction 1 ('b'): needs an \"actions\" list"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string result = check(c.reactions);
        if (std::string(c.expected) == "ok") {
            EXPECT_EQ(result, "ok");
        } else {
            // Searches for a part of the message, so that a case can leave out the position in
            // front of it.
            EXPECT_NE(result.find(c.expected), std::string::npos) << result;
            // rfind with position 0 can match at the very start and nowhere else, so this requires
            // the prefix "reactions: " and rejects a "scene error: " result.
            EXPECT_EQ(result.rfind("reactions: ", 0), 0u) << result;
        }
    }
}

// One bad entry disables the whole list. The coin reaction is well formed and comes first, yet
// Coins must stay at 3 because the second entry names the missing object "Ghost".
TEST_F(ReactionsTest, ABadListIsReportedAndTheSceneReactsToNothing) {
    writeFile("data/settings.json", R"({"Coins": 3})");
    startMenu(R"({"Coins": 3})", menuScene(R"([
        { "event": "Coin_Collected", "actions": [
            { "call": { "object": "Wallet", "class": "Coins_Save", "operation": "AddCoins", "argument": 1 } } ] },
        { "event": "Diamond_Collected", "actions": [ { "setActive": { "object": "Ghost", "active": true } } ] } ])"));
    EXPECT_TRUE(checkSceneReactions(*engine).has_value());
    // The expected text is taken from the check itself, so the logged line and the returned
    // message must agree. A count of 1 also means that calling the check here returns the message
    // without logging it again.
    EXPECT_EQ(traced("error", *checkSceneReactions(*engine)), 1);
    SceneEvents::Broadcast("Coin_Collected");
    EXPECT_EQ(engine->settings().getInt("Coins", -1), 3);
}

}  // namespace
