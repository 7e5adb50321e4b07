#pragma once
// Runs small tasks of a simulated board after a delay, on a thread of its own (a board that reboots
// comes back later, whether or not the host is asking). Tasks run one at a time, in due order. Stop
// drops the tasks not yet due and waits for a running one; tasks given after it are dropped.
#include <QtGlobal>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace platform::sim {

class SimScheduler {
public:
    SimScheduler();
    ~SimScheduler();
    SimScheduler(const SimScheduler&) = delete;
    SimScheduler& operator=(const SimScheduler&) = delete;

    void After(int delayMs, std::function<void()> task);
    // Drops every task not yet started.
    void Clear();
    // Ends the thread: at once when called from one of its own tasks, else once a running task is done.
    void Stop();

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> tasks;
        bool stopping = false;
    };
    static void Run(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;  // shared with the thread, which may outlive a Stop from a task
    std::thread thread_;
};

}  // namespace platform::sim
