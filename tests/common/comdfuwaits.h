#pragma once

#include "controllers/wifi/wifidelays.h"
#include "engine/timeouttable.h"

namespace testsupport {

// The COM-then-DFU serial stage with its pauses and settles cut to a millisecond, for tests that burn
// through it on simulated boards.
inline TimeoutTable ShortSerialStageWaits()
{
    TimeoutTable table;
    table.timerStopPauseMs = 1;
    table.resetAfterSuccessDelayMs = 10;
    for (const WifiDelay::Delay& d : {WifiDelay::kStartAfterConnect, WifiDelay::kSwitchDfuPause,
                                      WifiDelay::kEndReplySettle, WifiDelay::kBaudSwitchSettle,
                                      WifiDelay::kCommandPause, WifiDelay::kLoaderStartDelay,
                                      WifiDelay::kEndJobLinger, WifiDelay::kResetSettle}) {
        table.familyDelays.insert(QString::fromLatin1(d.name), 1);
    }
    return table;
}

}  // namespace testsupport
