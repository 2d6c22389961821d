// A key per C++ type, the same in every file of the program, for lookups of
// things that a lower layer holds without knowing their types (the world's
// subsystems, the kinds of assets other modules add).
#pragma once

namespace engine {

using TypeKey = const void*;

template <class T>
TypeKey typeKey() {
    static const char key = 0;
    return &key;
}

}  // namespace engine
