#pragma once

// Scripts: timed input and calls that drive a run from a text file, one
// action a line ("SECONDS ACTION [ARGS]"). Reading a script only checks it;
// the frame loop applies the actions.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/core/result.h"
#include "engine/core/file_storage.h"

namespace engine {

struct ScriptAction {
    enum class Kind { Tap, Key, Click, Call, Set, Quit };
    double time = 0;  // seconds of game time, finite and >= 0
    Kind kind = Kind::Tap;
    std::string name;                     // Key: key name; Click: object name; Call/Set: class name
    std::string member;                   // Call: operation name; Set: field name
    std::optional<std::string> argument;  // Call: optional ARG (verbatim word); Set: VALUE (rest of line, trimmed)
    int line = 0;                         // 1-based line in the file, for messages
};

// Checks class/operation/field names against the game's registry; returns an
// error text (e.g. "unknown class 'Foo'") or nullopt. Called for Call and Set
// actions only, after their words have been read. Must not be empty.
using ScriptValidator = std::function<Status(const ScriptAction&)>;

// Reads a whole script. Actions come back in file order, even where their
// times are not sorted: the frame loop applies each at the first frame whose
// start time is >= its time, and actions due in the same frame run in file
// order. On the first bad line returns one line "FILE:LINE: what is wrong",
// with fileName as given. LF and CRLF line endings are both accepted.
Result<std::vector<ScriptAction>> parseScript(std::string_view text, std::string_view fileName,
                                              const ScriptValidator& validate);

// parseScript on the contents of a file; a file that cannot be read gives
// "FILE: cannot read: REASON", one that is no regular file or is larger than
// the limit for scripts (platform/file_storage.h) "FILE: is a folder" and the
// like. Read through `storage`: the platform's in a run.
Result<std::vector<ScriptAction>> loadScript(const std::filesystem::path& file, const ScriptValidator& validate,
                                             FileStorage& storage = FileStorage::system());

}  // namespace engine
