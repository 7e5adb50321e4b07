#pragma once

#include <atomic>

namespace EmbervoxSpace {

// Raises a controller's busy flag for the life of a job handler and clears it when the handler
// returns, whichever way it leaves.
class BusyScope {
public:
    explicit BusyScope(std::atomic<bool>& flag) : flag_(flag) { flag_ = true; }
    ~BusyScope() { flag_ = false; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    std::atomic<bool>& flag_;
};

}  // namespace EmbervoxSpace
