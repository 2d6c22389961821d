// Named messages: who receives them, with which argument, and the trace line.
#include <gtest/gtest.h>

#include <optional>

#include "support.h"

namespace coretest {
namespace {

// M has a Recorder between its two Receivers, so the table can show both the order of delivery and
// that a component without the operation is passed over. Off is switched off itself, while Child
// has its own switch on but sits under a switched-off parent.
constexpr std::string_view kScene = R"({ "name": "msg", "objects": [
  { "name": "M", "components": [ { "class": "Receiver", "label": "a" }, { "class": "Recorder", "label": "r" },
                                 { "class": "Receiver", "label": "b" } ] },
  { "name": "Quiet", "components": [ { "class": "Recorder", "label": "q" } ] },
  { "name": "Off", "active": false, "components": [ { "class": "Receiver", "label": "off" } ] },
  { "name": "Parent", "active": false, "children": [
    { "name": "Child", "components": [ { "class": "Receiver", "label": "child" } ] } ] }
] })";

// One row of the table. An empty argument means the message is sent without one, which is not the
// same as sending 0. The received list is the whole expected log, so an extra or misplaced entry
// fails too.
struct MessageCase {
    const char* object;
    const char* name;
    std::optional<float> argument;
    std::vector<std::string> received;
    const char* tracedRest;  // the trace details after the id
};

class CoreMessage : public ::testing::TestWithParam<MessageCase> {};

TEST_P(CoreMessage, ReachesEveryReceiverInComponentOrderAndIsTraced) {
    const MessageCase& c = GetParam();
    Rig rig(kScene);
    rig.frames(1);
    // Recorders write their load and frame steps to the same log. Clearing it after one frame
    // leaves only what the message causes.
    stepLog().clear();
    engine::GameObject& target = rig.object(c.object);
    if (c.argument)
        target.sendMessage(c.name, *c.argument);
    else
        target.sendMessage(c.name);
    EXPECT_EQ(stepLog(), c.received);
    // The trace line is expected for every row, even when nobody receives the message. It holds
    // the object's id, the name and, if one was sent, the argument with two decimals.
    EXPECT_EQ(rig.traced("message"), std::vector<std::string>{std::to_string(target.id()) + " " + c.tracedRest});
    // A message without a receiver is not an error, so both the trace and the error stream stay
    // free of complaints.
    EXPECT_TRUE(rig.traced("error").empty());
    EXPECT_TRUE(rig.err.str().empty());
}

INSTANTIATE_TEST_SUITE_P(Table, CoreMessage,
                         ::testing::Values(MessageCase{"M", "Ping", std::nullopt, {"a:Ping", "b:Ping"}, "Ping"},
                                           MessageCase{"M", "Hit", 0.5f, {"a:Hit(0.50)", "b:Hit(0.50)"}, "Hit 0.50"},
                                           MessageCase{
                                               "M", "Hit", -2.25f, {"a:Hit(-2.25)", "b:Hit(-2.25)"}, "Hit -2.25"},
                                           MessageCase{"M", "Hit", 3.0f, {"a:Hit(3.00)", "b:Hit(3.00)"}, "Hit 3.00"},
                                           // An operation without a parameter ignores the argument.
                                           MessageCase{"M", "Ping", 7.0f, {"a:Ping", "b:Ping"}, "Ping 7.00"},
                                           MessageCase{"M", "Nobody", std::nullopt, {}, "Nobody"},
                                           MessageCase{"M", "Nobody", 1.5f, {}, "Nobody 1.50"},
                                           MessageCase{"Quiet", "Ping", std::nullopt, {}, "Ping"},
                                           MessageCase{"Off", "Ping", std::nullopt, {}, "Ping"},
                                           MessageCase{"Child", "Hit", 1.0f, {}, "Hit 1.00"}));

TEST(CoreMessageSwitch, AnObjectSwitchedOnReceivesAgain) {
    Rig rig(kScene);
    stepLog().clear();
    rig.object("M").sendMessage("Ping");
    // No frame runs between switching on and sending, so the object must be able to receive at
    // once, before its next frame step.
    rig.object("Off").setActive(true);
    rig.object("Off").sendMessage("Hit", 2.0f);
    EXPECT_EQ(stepLog(), (std::vector<std::string>{"a:Ping", "b:Ping", "off:Hit(2.00)"}));
}

}  // namespace
}  // namespace coretest
