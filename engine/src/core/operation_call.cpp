/*
 * Turns an operation name and optional text argument into a checked call that can be invoked on a
 * component later.
 */
#include "engine/core/operation_call.h"

#include "engine/core/text.h"

namespace engine {

Result<OperationCall> resolveOperation(const ClassInfo& info, std::string_view operation,
                                       const std::optional<std::string>& argument) {
    const OperationInfo* op = info.findOperation(operation);
    if (!op) return Error{"class " + engine::quoted(info.name) + " has no operation " + engine::quoted(operation)};
    if (op->param == ParamKind::None && argument)
        return Error{"operation " + engine::quoted(operation) + " takes no argument"};
    if (op->param != ParamKind::None && !argument)
        return Error{"operation " + engine::quoted(operation) + " needs an argument"};
    // A missing argument is possible only for ParamKind::None here, and that kind accepts the
    // empty text.
    auto parsed = parseOpArg(op->param, argument.value_or(""));
    // Dereferencing is valid because parsing can fail only when an argument was given.
    if (!parsed) return Error{engine::quoted(*argument) + " is not a valid argument for " + engine::quoted(operation)};
    return OperationCall{op, std::move(*parsed)};
}

void invoke(Component& component, const OperationCall& call) { call.operation->invoke(component, call.argument); }

}  // namespace engine
