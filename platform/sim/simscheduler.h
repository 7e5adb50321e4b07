#pragma once
// Runs small tasks of a simulated board after a delay, on a thread of its own (a board that reboots
// comes back later, whether or not the host is asking). Tasks run one at a time, in due order; the
// destructor drops the tasks not yet due and joins the thread.
#include <QtGlobal>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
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

private:
    void Run();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> tasks_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace platform::sim
