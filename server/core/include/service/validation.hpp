#pragma once
// What the service accepts from a client before anything reaches a store.

#include <string_view>

namespace service {

// Board, achievement and ad ids: [A-Za-z0-9._-]{1,64}.
bool isValidId(std::string_view id);
// Player names: valid UTF-8, 1 to 24 characters, none of them a control
// character, a direction override or mark, or an invisible formatting character.
bool isValidName(std::string_view name);

}  // namespace service
