/*
 * Checks how an operation of a registered class is found by name, gets its argument from text and
 * is then called on a component. The fixture registers a small class with three operations, taking
 * nothing, an integer and a string, and looks up its class entry for the tests. Resolving gives
 * either an error text or a call, and only a successful call is handed on to be invoked.
 */
#include "engine/core/operation_call.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/core/component.h"
#include "engine/core/registry.h"

namespace {

class Counter : public engine::Component {
public:
    void Reset() { total = 0; }
    void Add(std::int32_t n) { total += n; }
    void Name(const std::string& s) { name = s; }
    std::int32_t total = 5;
    std::string name;
};

class OperationCallTest : public ::testing::Test {
protected:
    void SetUp() override {
        registry.add<Counter>("Counter")
            .op("Reset", &Counter::Reset)
            .op("Add", &Counter::Add)
            .op("Name", &Counter::Name);
        info = registry.find("Counter");
        // A fatal failure during set-up keeps the test body from running, so the tests can
        // dereference the pointer without checking it again.
        ASSERT_NE(info, nullptr);
    }
    engine::Registry registry;
    const engine::ClassInfo* info = nullptr;
};

// Every reader of operation calls (buttons, reactions, the script) shows these texts.
TEST_F(OperationCallTest, RefusesWhatCannotBeCalledWithOneSetOfTexts) {
    struct Case {
        const char* operation;
        std::optional<std::string> argument;
        const char* error;
    };
    // An argument must be absent or present as the operation demands, and must fit its type as a
    // whole: "1.5" is refused for an integer, not cut down to 1.
    const Case cases[] = {
        {"Rest", std::nullopt, "class 'Counter' has no operation 'Rest'"},
        {"Reset", "1", "operation 'Reset' takes no argument"},
        {"Add", std::nullopt, "operation 'Add' needs an argument"},
        {"Name", std::nullopt, "operation 'Name' needs an argument"},
        {"Add", "two", "'two' is not a valid argument for 'Add'"},
        {"Add", "1.5", "'1.5' is not a valid argument for 'Add'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        auto call = engine::resolveOperation(*info, c.operation, c.argument);
        ASSERT_FALSE(call.ok());
        EXPECT_EQ(call.error(), c.error);
    }
}

TEST_F(OperationCallTest, CallsTheOperationWithItsArgument) {
    auto counter = info->create();
    auto& c = static_cast<Counter&>(*counter);
    auto add = engine::resolveOperation(*info, "Add", std::string("-3"));
    ASSERT_TRUE(add.ok());
    engine::invoke(c, *add);
    // The total starts at 5, so adding -3 gives 2. Being neither 5 nor 0, it shows that the sign
    // was read and leaves the reset below something to change.
    EXPECT_EQ(c.total, 2);
    auto reset = engine::resolveOperation(*info, "Reset", std::nullopt);
    ASSERT_TRUE(reset.ok());
    engine::invoke(c, *reset);
    EXPECT_EQ(c.total, 0);
    auto name = engine::resolveOperation(*info, "Name", std::string("bo"));
    ASSERT_TRUE(name.ok());
    engine::invoke(c, *name);
    EXPECT_EQ(c.name, "bo");
}

}  // namespace
