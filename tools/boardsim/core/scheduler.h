#pragma once
// Delayed actions on the board's own clock (milliseconds supplied by the caller), so the engine
// runs the same under a real clock and under a test's fake one.
#include <QtGlobal>
#include <functional>
#include <vector>

namespace boardsim {

class Scheduler {
public:
    int After(qint64 now, qint64 delayMs, std::function<void()> action);
    void Cancel(int id);
    void Clear();
    // Runs every action due at `now`, earliest first, including actions they schedule for `now`.
    void RunDue(qint64 now);
    // Time of the earliest action, or -1 when none is scheduled.
    qint64 NextDue() const;

private:
    struct Entry {
        qint64 due;
        int id;
        std::function<void()> action;
    };
    std::vector<Entry> entries_;
    int nextId_ = 1;
};

}  // namespace boardsim
