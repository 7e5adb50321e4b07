/*
 * After files a task under its due time and wakes Run, which sleeps until the earliest entry is
 * due, takes it out and runs it with the lock released. Both sides work on one shared State,
 * guarded by its mutex, and Stop sets a flag there that ends the loop.
 */
#include "sim/simscheduler.h"

namespace platform::sim {

SimScheduler::SimScheduler() : state_(std::make_shared<State>())
{
    // The thread holds State and not this, so it can finish after the scheduler itself is gone.
    std::shared_ptr<State> state = state_;
    thread_ = std::thread([state] { Run(state); });
}

SimScheduler::~SimScheduler()
{
    Stop();
}

void SimScheduler::After(int delayMs, std::function<void()> task)
{
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (state_->stopping) {
            return;
        }
        state_->tasks.emplace(std::chrono::steady_clock::now() + std::chrono::milliseconds(qMax(delayMs, 0)),
                              std::move(task));
    }
    state_->changed.notify_all();
}

void SimScheduler::Clear()
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->tasks.clear();
}

void SimScheduler::Stop()
{
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->stopping = true;
        state_->tasks.clear();
    }
    state_->changed.notify_all();
    if (!thread_.joinable()) {
        return;
    }
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();  // a task stopped its own scheduler: the thread ends when the task returns
    } else {
        thread_.join();
    }
}

void SimScheduler::Run(const std::shared_ptr<State>& state)
{
    std::unique_lock<std::mutex> lock(state->mutex);
    while (!state->stopping) {
        if (state->tasks.empty()) {
            state->changed.wait(lock);
            continue;
        }
        const auto due = state->tasks.begin()->first;
        if (std::chrono::steady_clock::now() < due) {
            state->changed.wait_until(lock, due);
            // Looks again rather than running: the wait may have ended early for a nearer task or
            // a Stop.
            continue;
        }
        std::function<void()> task = std::move(state->tasks.begin()->second);
        state->tasks.erase(state->tasks.begin());
        // A task may call After, Clear or Stop, and each of them locks this mutex.
        lock.unlock();
        task();
        task = nullptr;  // what the task holds goes before the lock is taken again
        lock.lock();
    }
}

}  // namespace platform::sim
