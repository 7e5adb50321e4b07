#include "common/signal_record.h"

#include "common/test_support.h"

namespace testsupport {

SignalRecord::~SignalRecord()
{
    // Every emission recorded so far happens before the block may go on this thread (a thread checker
    // does not see the order Qt keeps while it drops the connection).
    {
        std::lock_guard<std::mutex> lock(calls_->mutex);
    }
    QObject::disconnect(connection_);
}

void SignalRecord::Store::Append(QList<QVariant>&& args)
{
    std::lock_guard<std::mutex> lock(mutex);
    list.append(std::move(args));
}

int SignalRecord::count() const
{
    std::lock_guard<std::mutex> lock(calls_->mutex);
    return calls_->list.size();
}

QList<QVariant> SignalRecord::at(int i) const
{
    std::lock_guard<std::mutex> lock(calls_->mutex);
    return calls_->list.value(i);
}

QList<QList<QVariant>> SignalRecord::Calls() const
{
    std::lock_guard<std::mutex> lock(calls_->mutex);
    return calls_->list;
}

void SignalRecord::clear()
{
    std::lock_guard<std::mutex> lock(calls_->mutex);
    calls_->list.clear();
}

bool SignalRecord::WaitCount(int n, int timeoutMs) const
{
    return WaitFor([this, n] { return count() >= n; }, timeoutMs);
}

}  // namespace testsupport
