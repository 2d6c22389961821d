// Calling a component's named operation from data: a button's handler, a
// scene reaction, a script's `call`. They all find the operation on the
// class, check the argument against it, and call it, with one set of error
// texts:
//   "class 'C' has no operation 'Op'"
//   "operation 'Op' takes no argument"
//   "operation 'Op' needs an argument"
//   "'X' is not a valid argument for 'Op'"
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/core/registry.h"
#include "engine/core/result.h"

namespace engine {

// An operation and its argument, read and checked.
struct OperationCall {
    const OperationInfo* operation = nullptr;
    OpArg argument;
};

// Finds `operation` on the class `info` and reads `argument` (text, as the
// files and the script hold it) for it.
Result<OperationCall> resolveOperation(const ClassInfo& info, std::string_view operation,
                                       const std::optional<std::string>& argument);

// Calls the operation on `component`, which must be of the class it was
// resolved on.
void invoke(Component& component, const OperationCall& call);

}  // namespace engine
