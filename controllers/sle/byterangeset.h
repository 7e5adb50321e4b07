#pragma once
// A set of byte ranges of one image, kept merged: what of it is waiting to go out, or what of it has
// gone out already.
#include <QList>
#include <QtGlobal>

#include <map>

namespace BurnCtrlSleClass {

class ByteRangeSet {
public:
    struct Range {
        qint64 start = 0;
        qint64 length = 0;
        bool operator==(const Range& other) const { return start == other.start && length == other.length; }
    };

    // Adds [start, start + length); returns how many of its bytes were not in the set before.
    qint64 Add(qint64 start, qint64 length);
    // The parts of [start, start + length) that are not in the set, in order.
    QList<Range> Missing(qint64 start, qint64 length) const;
    // Bytes in the set.
    qint64 Size() const { return size_; }
    void Clear();

private:
    std::map<qint64, qint64> ends_;  // start -> end of each range, none touching another
    qint64 size_ = 0;
};

}  // namespace BurnCtrlSleClass
