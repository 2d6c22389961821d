/*
 * Keeps three lists of what a game offers its state machines and searches them by name from the
 * front. A value or action is referred to by its position, which holds because entries are only
 * appended here.
 */
#include "engine/statemachine/machine_catalog.h"

#include <algorithm>
#include <cassert>

namespace engine {

void MachineCatalog::addEvents(std::initializer_list<std::string_view> events) {
    // Repeated names are skipped, so several calls may list the same event.
    for (std::string_view e : events)
        if (!knowsEvent(e)) events_.emplace_back(e);
}

void MachineCatalog::addValue(std::string name, ValueType type, std::function<Value()> read) {
    // The search returns the first match, so a second entry of one name could not be reached.
    assert(findValue(name) < 0 && "a game value is registered once");
    values_.push_back(GameValue{std::move(name), type, std::move(read)});
}

void MachineCatalog::addAction(std::string name, std::vector<ActionInput> inputs,
                               std::function<void(const MachineActionCall&)> run) {
    assert(findAction(name) < 0 && "a game action is registered once");
    actions_.push_back(GameAction{std::move(name), std::move(inputs), std::move(run)});
}

bool MachineCatalog::knowsEvent(std::string_view event) const {
    return std::find(events_.begin(), events_.end(), event) != events_.end();
}

int MachineCatalog::findValue(std::string_view name) const {
    for (std::size_t i = 0; i < values_.size(); ++i)
        if (values_[i].name == name) return static_cast<int>(i);
    // -1 means absent, so test the sign before using the result as an index.
    return -1;
}

int MachineCatalog::findAction(std::string_view name) const {
    for (std::size_t i = 0; i < actions_.size(); ++i)
        if (actions_[i].name == name) return static_cast<int>(i);
    return -1;
}

}  // namespace engine
