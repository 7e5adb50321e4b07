/*
 * Runs queued functions one at a time on a thread of its own. Post and PostDelayed add work under
 * the mutex and wake Run, which releases the lock around the function it runs, so that the
 * function may itself post more. Flush compares the last number posted with the last one delivered
 * to know when to return. Destruction sets stopping_, wakes both kinds of waiter and joins.
 */
#include "sim/simcallbackthread.h"

#include <algorithm>

namespace platform::sim {

// thread_ is the last member declared, so the mutex, queues and counters exist before Run touches
// them.
SimCallbackThread::SimCallbackThread() : thread_([this] { Run(); }) {}

SimCallbackThread::~SimCallbackThread()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    delivered_.notify_all();
    thread_.join();
}

uint64_t SimCallbackThread::Post(std::function<void()> fn)
{
    uint64_t number = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        number = ++lastPosted_;
        queue_.emplace_back(number, std::move(fn));
    }
    wake_.notify_all();
    return number;
}

void SimCallbackThread::PostDelayed(std::function<void()> fn, int delayMs)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        delayed_.push_back({std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(delayMs, 0)),
                            std::move(fn)});
    }
    wake_.notify_all();
}

void SimCallbackThread::Flush()
{
    if (IsCallbackThread()) {
        return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    // Taken once, so items posted during the wait do not prolong it.
    const uint64_t target = lastPosted_;
    delivered_.wait(lock, [&] { return stopping_ || lastDelivered_ >= target; });
}

bool SimCallbackThread::IsCallbackThread() const
{
    return std::this_thread::get_id() == thread_.get_id();
}

void SimCallbackThread::Run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (stopping_) {
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        // Due delayed items go ahead of the queue, in the order they were added and not by due
        // time.
        auto due = std::find_if(delayed_.begin(), delayed_.end(), [&](const Delayed& d) { return d.due <= now; });
        if (due != delayed_.end()) {
            std::function<void()> fn = std::move(due->fn);
            delayed_.erase(due);
            lock.unlock();
            fn();
            lock.lock();
            continue;
        }
        if (!queue_.empty()) {
            auto item = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            item.second();
            lock.lock();
            // Advanced after the function has returned, so a Flush waiting for item 5 cannot
            // return while item 5 still runs.
            lastDelivered_ = item.first;
            delivered_.notify_all();
            continue;
        }
        if (delayed_.empty()) {
            wake_.wait(lock);
        } else {
            auto next = std::min_element(delayed_.begin(), delayed_.end(),
                                         [](const Delayed& a, const Delayed& b) { return a.due < b.due; });
            wake_.wait_until(lock, next->due);
        }
    }
}

}  // namespace platform::sim
