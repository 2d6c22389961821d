// Objects named in machines: "Name" or "Name/child/path", the first object
// called Name (depth first), then the path below it.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "engine/core/object.h"

namespace engine {

inline GameObject* findObjectPath(const std::vector<std::unique_ptr<GameObject>>& roots, std::string_view path) {
    const auto slash = path.find('/');
    const std::string_view head = path.substr(0, slash);
    for (const auto& r : roots) {
        GameObject* o = r->findInTree(head);
        if (!o) continue;
        if (slash == std::string_view::npos) return o;
        return o->findChild(path.substr(slash + 1));
    }
    return nullptr;
}

}  // namespace engine
