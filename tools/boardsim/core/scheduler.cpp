/*
 * Keeps pending actions in an unsorted vector and searches it for the earliest on each pass.
 */
#include "core/scheduler.h"

#include <algorithm>

namespace boardsim {

int Scheduler::After(qint64 now, qint64 delayMs, std::function<void()> action)
{
    const int id = nextId_++;
    entries_.push_back(Entry{now + qMax<qint64>(0, delayMs), id, std::move(action)});
    return id;
}

void Scheduler::Cancel(int id)
{
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [id](const Entry& e) { return e.id == id; }),
                   entries_.end());
}

void Scheduler::Clear()
{
    entries_.clear();
}

void Scheduler::RunDue(qint64 now)
{
    for (;;) {
        auto next = std::min_element(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
            // Ids rise with each call of After, so actions due at the same time run in the order
            // they were added.
            return a.due < b.due || (a.due == b.due && a.id < b.id);
        });
        if (next == entries_.end() || next->due > now) {
            return;
        }
        // Moved out and erased before the call: the action may add or cancel entries, which would
        // invalidate `next`.
        std::function<void()> action = std::move(next->action);
        entries_.erase(next);
        action();
    }
}

qint64 Scheduler::NextDue() const
{
    qint64 due = -1;
    for (const Entry& e : entries_) {
        if (due < 0 || e.due < due) {
            due = e.due;
        }
    }
    return due;
}

}  // namespace boardsim
