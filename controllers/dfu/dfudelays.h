#pragma once
// The fixed waits of the USB DFU family's HID layer. Each is read through the controller's time-out
// table (TimeoutTable::familyDelays, by name), so tests can shrink them.
#include "engine/timeouttable.h"

namespace DfuDelay {

struct Delay {
    const char* name;
    int defaultMs;
};

constexpr Delay kHidWriteWait{"dfu.hidWriteWait", 1000};   // a report written to the HID device
constexpr Delay kHidReplyWait{"dfu.hidReplyWait", 10000};  // the reply to a report, once it is awaited
constexpr Delay kHidReplyRetry{"dfu.hidReplyRetry", 5};    // between reads that failed at once

inline int Of(const TimeoutTable& table, const Delay& delay)
{
    return table.FamilyDelay(QString::fromLatin1(delay.name), delay.defaultMs);
}

}  // namespace DfuDelay
