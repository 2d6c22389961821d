// Small text helpers shared by the readers of files and command lines.
#pragma once

#include <string>
#include <string_view>

namespace engine {

// `text` in single quotes, as error lines show names and values: 'sped'.
std::string quoted(std::string_view text);

}  // namespace engine
