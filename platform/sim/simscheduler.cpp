/*
 * Holds tasks sorted by due time; one thread takes the earliest and sleeps on changed_ until it is
 * due or the map changes.
 */
#include "platform/sim/simscheduler.h"

namespace platform::sim {

// The thread starts using the other members at once, so thread_ must stay the last one declared.
SimScheduler::SimScheduler() : thread_([this] { Run(); }) {}

SimScheduler::~SimScheduler()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        tasks_.clear();
    }
    changed_.notify_all();
    thread_.join();
}

void SimScheduler::After(int delayMs, std::function<void()> task)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Tasks with equal due times keep their insertion order.
        tasks_.emplace(std::chrono::steady_clock::now() + std::chrono::milliseconds(qMax(delayMs, 0)),
                       std::move(task));
    }
    changed_.notify_all();
}

void SimScheduler::Clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.clear();
}

void SimScheduler::Run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        if (tasks_.empty()) {
            changed_.wait(lock);
            continue;
        }
        const auto due = tasks_.begin()->first;
        if (std::chrono::steady_clock::now() < due) {
            changed_.wait_until(lock, due);
            continue;
        }
        // The task leaves the map before the lock is released, so it can call After or Clear
        // itself without deadlock.
        std::function<void()> task = std::move(tasks_.begin()->second);
        tasks_.erase(tasks_.begin());
        lock.unlock();
        task();
        lock.lock();
    }
}

}  // namespace platform::sim
