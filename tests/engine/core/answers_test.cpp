// Answers promised for a frame: in headless runs each runs in exactly its
// frame (waiting for it there), with a window as soon as it came; an answer
// that never comes stops being waited for.
#include "engine/core/answers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

struct Worker {
    // Runs `work` on another thread after `delay`, inside the ticket's scope,
    // then lets go of the ticket.
    static std::thread answer(engine::Ticket ticket, std::chrono::milliseconds delay, std::function<void()> post) {
        return std::thread([ticket = std::move(ticket), delay, post = std::move(post)]() mutable {
            std::this_thread::sleep_for(delay);
            engine::DeliveryScope scope(ticket);
            post();
            ticket = engine::Ticket();
        });
    }
};

class AnswerBoardTest : public ::testing::Test {
protected:
    std::shared_ptr<engine::AnswerBoard> board = std::make_shared<engine::AnswerBoard>();
    std::vector<std::string> ran;
    void postFromScope(const std::string& what) {
        std::function<void()> work = [this, what] { ran.push_back(what); };
        ASSERT_TRUE(board->postInScope(work));
    }
    bool drain(std::int64_t frame, bool headless, double maxWait = 5) {
        std::vector<std::function<void()>> out;
        const bool waited = board->takeDue(frame, headless, maxWait, out);
        for (auto& w : out) w();
        return waited;
    }
};

TEST_F(AnswerBoardTest, HeadlessAnswersRunInTheirFrameWhetherTheyComeEarlyOrLate) {
    std::thread early = Worker::answer(board->expect(3), 0ms, [this] { postFromScope("early"); });
    std::thread late = Worker::answer(board->expect(3), 100ms, [this] { postFromScope("late"); });
    early.join();
    EXPECT_TRUE(drain(1, true));
    EXPECT_TRUE(drain(2, true));
    EXPECT_TRUE(ran.empty());                                     // came early, but is due in frame 3
    EXPECT_TRUE(drain(3, true));                                  // waits for the late one
    EXPECT_EQ(ran, (std::vector<std::string>{"early", "late"}));  // in the order promised
    late.join();
}

TEST_F(AnswerBoardTest, WithAWindowAnswersRunOnceTheyCameAndNoFrameWaits) {
    std::thread slow = Worker::answer(board->expect(1), 150ms, [this] { postFromScope("slow"); });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(drain(5, false));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms);
    EXPECT_TRUE(ran.empty());
    slow.join();
    EXPECT_TRUE(drain(6, false));
    EXPECT_EQ(ran, std::vector<std::string>{"slow"});
}

TEST_F(AnswerBoardTest, AnAnswerThatNeverComesIsWaitedForOnce) {
    engine::Ticket kept = board->expect(1);  // held and never let go
    EXPECT_FALSE(drain(1, true, 0.05));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(drain(2, true, 5));  // given up: no second wait
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    std::function<void()> outside = [] {};
    EXPECT_FALSE(board->postInScope(outside));  // no scope open on this thread
}

}  // namespace
