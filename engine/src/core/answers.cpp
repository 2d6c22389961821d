/*
 * Collects work that arrives for promised answers and hands it out in the order of the promises.
 * expect returns a ticket; while a DeliveryScope for it is open on a thread, postInScope files
 * work under that answer. When the ticket's shared holder is gone, the answer counts as complete
 * and takeDue may pass its work on. mutex_ guards the list and the answers in it.
 */
#include "engine/core/answers.h"

#include <chrono>

namespace engine {

struct Ticket::Holder {
    std::shared_ptr<AnswerBoard> board;
    std::shared_ptr<AnswerBoard::Answer> answer;
    ~Holder() { board->complete(answer); }
};

namespace {
// One per thread, so deliveries running side by side do not see each other's scope.
thread_local const Ticket* t_scope = nullptr;
}

// Keeps the ticket's address, so the ticket must outlive the scope. The saved previous scope lets
// scopes nest.
DeliveryScope::DeliveryScope(const Ticket& ticket) : previous_(t_scope) { t_scope = &ticket; }
DeliveryScope::~DeliveryScope() { t_scope = previous_; }

Ticket AnswerBoard::expect(std::int64_t dueFrame) {
    auto answer = std::make_shared<Answer>();
    answer->dueFrame = dueFrame;
    {
        std::lock_guard lock(mutex_);
        answers_.push_back(answer);
    }
    return Ticket(std::shared_ptr<Ticket::Holder>(new Ticket::Holder{shared_from_this(), answer}));
}

// work is moved from only when the result is true; otherwise the caller still has it.
bool AnswerBoard::postInScope(std::function<void()>& work) {
    const Ticket* scope = t_scope;
    if (!scope || !scope->holder_ || scope->holder_->board.get() != this) return false;
    std::lock_guard lock(mutex_);
    scope->holder_->answer->work.push_back(std::move(work));
    return true;
}

void AnswerBoard::complete(const std::shared_ptr<Answer>& answer) {
    {
        // Changed under the lock, so a takeDue about to wait cannot miss the wake-up.
        std::lock_guard lock(mutex_);
        answer->complete = true;
    }
    completed_.notify_all();
}

// Returns false only when the wait ran out. Answers marked late no longer hold up later calls, so
// a missing one costs the wait once.
bool AnswerBoard::takeDue(std::int64_t frame, bool waitForDue, double maxWaitSeconds,
                          std::vector<std::function<void()>>& out) {
    std::unique_lock lock(mutex_);
    bool waited = true;
    if (waitForDue) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(maxWaitSeconds);
        auto allDueComplete = [&] {
            for (const auto& a : answers_)
                if (a->dueFrame <= frame && !a->complete && !a->late) return false;
            return true;
        };
        waited = completed_.wait_until(lock, until, allDueComplete);
        // What did not come in time is waited for no more: it runs once it comes.
        if (!waited)
            for (auto& a : answers_)
                if (a->dueFrame <= frame && !a->complete) a->late = true;
    }
    // Due (headless) or complete (window), in promise order; in headless runs
    // an answer never runs before its frame, even when it came early.
    for (auto it = answers_.begin(); it != answers_.end();) {
        const auto& a = **it;
        const bool runNow = a.complete && (!waitForDue || a.dueFrame <= frame);
        if (!runNow) {
            ++it;
            continue;
        }
        // The work is only moved out here and runs after the lock is released, so it may use the
        // board itself.
        for (auto& w : (*it)->work) out.push_back(std::move(w));
        it = answers_.erase(it);
    }
    return waited;
}

}  // namespace engine
