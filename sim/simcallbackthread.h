#pragma once
// The thread of its own on which the simulated burn library calls back, as the real one may: progress
// and log callbacks are queued here by the calls and delivered in order. A call waits until what it
// queued has been delivered before it returns, unless it is running on this thread itself; delayed
// items (a late callback after a device was destroyed) are delivered when their time comes.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::sim {

class SimCallbackThread {
public:
    SimCallbackThread();
    ~SimCallbackThread();  // drops what was not delivered yet
    SimCallbackThread(const SimCallbackThread&) = delete;
    SimCallbackThread& operator=(const SimCallbackThread&) = delete;

    // Queues fn; returns its number.
    uint64_t Post(std::function<void()> fn);
    // Queues fn to run no earlier than delayMs from now; Flush does not wait for it.
    void PostDelayed(std::function<void()> fn, int delayMs);
    // Waits until every item queued (not delayed) before the call has been delivered. Returns at once
    // on the callback thread itself.
    void Flush();
    bool IsCallbackThread() const;

private:
    struct Delayed {
        std::chrono::steady_clock::time_point due;
        std::function<void()> fn;
    };
    void Run();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable delivered_;
    std::deque<std::pair<uint64_t, std::function<void()>>> queue_;
    std::vector<Delayed> delayed_;
    uint64_t lastPosted_ = 0;
    uint64_t lastDelivered_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace platform::sim
