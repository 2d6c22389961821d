// Answers that services promise for a later frame. A service asked on the
// main thread takes a Ticket (Engine::expectAnswer) and hands it to the
// worker that will answer; the work that the worker posts while a
// DeliveryScope of the ticket is open belongs to that answer. The answer is
// complete when the last copy of the ticket is gone (the worker's task has
// ended, whether it posted anything or not).
//
// In headless runs each answer runs in its due frame: the frame waits for it
// there (real time, bounded), so the same seed and script give the same trace
// whatever the machine's speed. With a window, answers run in the first frame
// after they are complete and no frame ever waits.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace engine {

class AnswerBoard;

class Ticket {
public:
    Ticket() = default;
    bool valid() const { return holder_ != nullptr; }

private:
    friend class AnswerBoard;
    friend class DeliveryScope;
    struct Holder;
    explicit Ticket(std::shared_ptr<Holder> h) : holder_(std::move(h)) {}
    std::shared_ptr<Holder> holder_;
};

// While open on a thread, Engine::post from that thread adds to the ticket's answer.
class DeliveryScope {
public:
    explicit DeliveryScope(const Ticket& ticket);
    ~DeliveryScope();
    DeliveryScope(const DeliveryScope&) = delete;
    DeliveryScope& operator=(const DeliveryScope&) = delete;

private:
    const Ticket* previous_;
};

class AnswerBoard : public std::enable_shared_from_this<AnswerBoard> {
public:
    // Main thread.
    Ticket expect(std::int64_t dueFrame);
    // Any thread: adds `work` to the answer of the thread's open scope; false
    // when no scope of this board is open there.
    bool postInScope(std::function<void()>& work);
    // Main thread, at the start of `frame`: the works of the answers to run
    // now, in the order the answers were promised. `waitForDue`: first wait
    // (at most `maxWaitSeconds` of real time) for every answer due by then.
    // Returns false when the wait gave up.
    bool takeDue(std::int64_t frame, bool waitForDue, double maxWaitSeconds, std::vector<std::function<void()>>& out);

private:
    struct Answer {
        std::int64_t dueFrame = 0;
        bool complete = false;
        bool late = false;  // given up waiting for: runs whenever it comes
        std::vector<std::function<void()>> work;
    };
    friend struct Ticket::Holder;
    void complete(const std::shared_ptr<Answer>& answer);

    std::mutex mutex_;
    std::condition_variable completed_;
    std::deque<std::shared_ptr<Answer>> answers_;  // in the order promised
};

}  // namespace engine
