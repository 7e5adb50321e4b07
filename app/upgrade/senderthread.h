#pragma once
// Owns the thread that runs one multicast send. The thread works on a copy of the job taken at Start;
// ending it is a matter of milliseconds (it checks its stop conditions after every datagram).
#include "app/upgrade/upgradestate.h"

#include <atomic>
#include <thread>

namespace UpgradeDlgClass {

class SenderThread {
public:
    explicit SenderThread(UpgradeState& state = GetUpgradeState());
    ~SenderThread();
    SenderThread(const SenderThread&) = delete;
    SenderThread& operator=(const SenderThread&) = delete;

    // Starts a send on the index-th adapter; a previous thread is first replaced and waited for.
    void Start(int adapterIndex);
    // Makes a running thread end at its next check and waits for it.
    void EndAndWait();
    bool IsRunning() const { return running_.load(); }

private:
    UpgradeState& state_;
    std::thread thread_;
    std::atomic<bool> running_{false};
};

}  // namespace UpgradeDlgClass
