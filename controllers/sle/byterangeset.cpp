#include "controllers/sle/byterangeset.h"

#include <algorithm>

namespace BurnCtrlSleClass {

qint64 ByteRangeSet::Add(qint64 start, qint64 length)
{
    if (length <= 0) {
        return 0;
    }
    qint64 end = start + length;
    const qint64 before = size_;
    // The first range that ends at or after `start` may touch the new one; merge every one that does.
    auto it = ends_.lower_bound(start);
    if (it != ends_.begin() && std::prev(it)->second >= start) {
        --it;
    }
    while (it != ends_.end() && it->first <= end) {
        start = std::min(start, it->first);
        end = std::max(end, it->second);
        size_ -= it->second - it->first;
        it = ends_.erase(it);
    }
    ends_.emplace(start, end);
    size_ += end - start;
    return size_ - before;
}

QList<ByteRangeSet::Range> ByteRangeSet::Missing(qint64 start, qint64 length) const
{
    QList<Range> missing;
    if (length <= 0) {
        return missing;
    }
    const qint64 end = start + length;
    qint64 at = start;
    auto it = ends_.upper_bound(start);
    if (it != ends_.begin()) {
        --it;  // the range that starts at or before `start`, which may cover it
    }
    for (; it != ends_.end() && it->first < end; ++it) {
        if (it->second <= at) {
            continue;
        }
        if (it->first > at) {
            missing.append({at, it->first - at});
        }
        at = it->second;
        if (at >= end) {
            break;
        }
    }
    if (at < end) {
        missing.append({at, end - at});
    }
    return missing;
}

void ByteRangeSet::Clear()
{
    ends_.clear();
    size_ = 0;
}

}  // namespace BurnCtrlSleClass
