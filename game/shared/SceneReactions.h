// The scene's simplest state machine: what the scene does when an event is
// broadcast, as data in the scene file's top-level "reactions" list.
//
//   "reactions": [
//     { "event": "Coin_Collected", "actions": [
//         { "call": { "object": "Wallet", "class": "Coins_Save",
//                     "operation": "AddCoins", "argument": 1 } },
//         { "setActive": { "object": "CharacterMenu", "active": true } },
//         { "showSetting": { "object": "HUD/DiamondsAmount", "key": "Diamonds" } } ] } ]
//
// Actions run in order when their event is broadcast: `call` runs a named
// operation of the first component of that class on the object (an argument
// may be a number, a word or a pair [x, y]), `setActive` switches an object,
// `showSetting` writes a stored integer into the object's Text (0 when
// missing). Every `showSetting` of the file also runs when the scene starts,
// so displays are right from the first frame. An object is named by its name
// (the first match, depth first) or by such a name followed by a child path.
//
// The component SceneReactions, placed once in the scene, listens for the
// events while it lives. Main thread only.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>


#include "engine/core/component.h"
#include "engine/core/component_ref.h"

namespace engine {
class Registry;
}  // namespace engine

namespace engine {
class Engine;
struct SceneFile;
}  // namespace engine

struct ReactionAction {
    enum class Kind { Call, SetActive, ShowSetting };
    Kind kind = Kind::Call;
    std::string object;
    std::string className;  // call
    std::string operation;  // call
    std::optional<std::string> argument;  // call, as text for the operation's argument kind
    bool active = false;    // setActive
    std::string key;        // showSetting
};

struct Reaction {
    std::string event;
    std::vector<ReactionAction> actions;
};

// Reads and checks a scene file's reactions against its objects and their
// classes; one error line naming the file, the reaction and the action on failure.
std::variant<std::vector<Reaction>, std::string> readSceneReactions(const engine::SceneFile& file);
// The same for the engine's loaded scene file, for the runner to call right
// after loading it (a bad reaction is a bad scene file).
std::optional<std::string> checkSceneReactions(engine::Engine& engine);

class SceneReactions : public engine::Component {
public:
    static inline engine::ComponentRef<SceneReactions> instance;

    void onCreate() override;
    void start() override;
    // Broadcasts `event` as a scene event, for buttons that only tell the scene something.
    void SendEvent(const std::string& event);

    static void registerClass(engine::Registry& registry);

private:
    void react(std::string_view event);
    void run(const Reaction& reaction, const ReactionAction& action);
    void showSetting(const ReactionAction& action, std::string_view event);

    std::vector<Reaction> reactions_;
};
