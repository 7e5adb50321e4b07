#include "multiburn/batchcounter.h"

namespace BurnDlg {

void BatchCounter::OnResult(unsigned int value)
{
    // Controllers emit the signed code as an unsigned number (-3 arrives as 4294967293).
    const int code = static_cast<int>(value);
    if (independent) {
        OnIndependentResult(code);
        return;
    }
    switch (state) {
    case WaitReady: OnWaitReady(code); break;
    case Start: OnStart(code); break;
    case Doing: OnDoing(code); break;
    case Final: OnFinal(code); break;
    }
}

void BatchCounter::OnIndependentResult(int code)
{
    if (code == kPass) {
        ++totalCount;
        ++batchPassCount;
        ++successCount;
    } else if (code != kDoing && code != kWaiting) {
        ++totalCount;
        ++failCount;
        ++batchFailCount;
    }
    if (dfuFamily) {
        stations.ClearDfuDeviceClaims();
    }
}

void BatchCounter::OnWaitReady(int code)
{
    if (code == kWaiting) {
        ++readyCount;
    }
    if (readyCount >= stationCount) {
        StartBatch();
    }
}

void BatchCounter::OnStart(int code)
{
    if (code == kDoing) {
        ++startedCount;
        state = Doing;
        stations.StartClock();
    } else if (code == kWaiting) {
        ++readyCount;
    } else if (code == kPass || (code == kNoDevice && dfuFamily)) {
        // A result before any burn started belongs to no batch.
    } else {
        ++totalCount;
        ++failCount;
    }
}

void BatchCounter::OnDoing(int code)
{
    if (code == kPass) {
        CountPass();
        state = Final;
        EndCheck(Check::Pass);
    } else if (code == kDoing) {
        ++startedCount;
    } else if (code == kWaiting || code == kNoDevice) {
        // Neither a pass nor a failure.
    } else {
        CountFailure();
        state = Final;
        EndCheck(Check::Fail);
    }
}

void BatchCounter::OnFinal(int code)
{
    if (code == kDoing) {
        ++startedCount;
        state = Doing;
        stations.StartClock();
    } else if (code == kWaiting) {
        ++returnedCount;
        // Every station that passed is back and the results cover every station that was ready.
        if (returnedCount == batchPassCount && returnedCount + batchFailCount >= readyCount) {
            StartNextBatch();
        }
    } else if (code == kNoDevice) {
        // Neither a pass nor a failure.
    } else if (code == kPass) {
        CountPass();
        EndCheck(Check::Final);
    } else {
        CountFailure();
        EndCheck(Check::Final);
    }
}

void BatchCounter::CountPass()
{
    ++totalCount;
    ++successCount;
    ++batchPassCount;
}

void BatchCounter::CountFailure()
{
    ++totalCount;
    ++failCount;
    ++batchFailCount;
}

void BatchCounter::StartBatch()
{
    state = Start;
    for (int i = 0; i < stations.Count(); ++i) {
        if (dfuFamily) {
            stations.ShowResult(i);
        } else {
            stations.ShowResultIfStarted(i);
        }
    }
}

void BatchCounter::StartNextBatch()
{
    readyCount = 0;
    startedCount = 0;
    batchPassCount = 0;
    batchFailCount = 0;
    returnedCount = 0;
    state = Start;
    for (int i = 0; i < stations.Count(); ++i) {
        const int previous = stations.GetResult(i);
        const bool showAgain = previous >= -15 && previous <= 0;
        if (dfuFamily) {
            stations.SetResult(i, kWaiting);
            if (showAgain) {
                stations.ShowResult(i);
            }
        } else {
            stations.SetResultIfStarted(i, kWaiting);
            if (showAgain) {
                stations.ShowResultIfStarted(i);
            }
        }
    }
}

// S < R: some ready stations never started; S <= P + F: every started station has finished.
void BatchCounter::EndCheck(Check check)
{
    const unsigned int finished = batchPassCount + batchFailCount;
    const bool someNeverStarted = startedCount < readyCount;
    const bool allStartedFinished = startedCount <= finished;
    if (check == Check::Fail) {
        if (someNeverStarted && batchPassCount > 0 && allStartedFinished) {
            stations.StopClock();
            if (dfuFamily) {
                UsbFailureEnd();
            } else {
                MarkWaitingAsNotStarted();
            }
        }
        return;
    }
    if (someNeverStarted && batchPassCount > 0) {
        if (allStartedFinished) {
            stations.StopClock();
            if (!dfuFamily) {
                MarkWaitingAsNotStarted();
            } else if (check == Check::Pass) {
                UsbPassEnd();
            } else {
                UsbFinalEnd();
            }
        }
        return;
    }
    if (allStartedFinished) {
        stations.StopClock();
        if (dfuFamily) {
            UsbCompleteEnd();
        }
    }
}

// The stations still waiting report the code as a failure, which the Final state counts; a station
// that really started no longer holds Waiting and is left alone.
void BatchCounter::MarkWaitingAsNotStarted()
{
    for (int i = 0; i < stations.Count(); ++i) {
        stations.SetResultFromAToBIfStarted(i, kWaiting, kNotStarted);
    }
}

void BatchCounter::UsbPassEnd()
{
    bool held = false;
    for (int i = 0; i < stations.Count(); ++i) {
        if (stations.GetResult(i) == kHeld) {
            stations.SetResultFromAToB(i, kHeld, kNoDevice);
            held = true;
        } else {
            stations.SetResultFromAToB(i, kWaiting, kNotStarted);
        }
    }
    AfterUsbWalk(held, "HandleFsmDoingSub flag is true");
}

void BatchCounter::UsbFailureEnd()
{
    bool held = false;
    for (int i = 0; i < stations.Count(); ++i) {
        const int result = stations.GetResult(i);
        if (result == kHeld) {
            stations.SetResultFromAToB(i, kHeld, kNoDevice);
            held = true;
        } else if (result == kWaiting) {
            stations.SetResultFromAToB(i, kWaiting, kNotStarted);
        } else {
            stations.SetResultFromAToB(i, kPass, kWaiting);
        }
    }
    AfterUsbWalk(held, "HandleFsmDoingFail flag is true");
}

void BatchCounter::UsbCompleteEnd()
{
    UsbReturnPassed("HandleFsmDoingForUSBFinish flag is true");
}

// F9: the pause before the second pass is a continuation from the event loop, never a nested loop
// inside a notification: "Disconnect all" or another result may come meanwhile, and Reset makes the
// continuation of a batch that was given up do nothing.
void BatchCounter::UsbFinalEnd()
{
    for (int i = 0; i < stations.Count(); ++i) {
        if (stations.GetResult(i) == kNoDevice) {
            stations.SetResultFromAToB(i, kNoDevice, kNotStarted);
        } else {
            stations.SetResultFromAToB(i, kWaiting, kNotStarted);
        }
    }
    if (batchPassCount + batchFailCount >= readyCount) {
        stations.ScheduleUsbFinalEnd(kUsbFinalWaitMs, generation);
    }
}

void BatchCounter::ContinueUsbFinalEnd(unsigned int scheduledIn)
{
    if (scheduledIn != generation) {
        return;
    }
    UsbReturnPassed("HandleFsmFinalForUSB flag is true");
}

void BatchCounter::UsbReturnPassed(const char* heldMessage)
{
    bool held = false;
    for (int i = 0; i < stations.Count(); ++i) {
        if (stations.GetResult(i) == kHeld) {
            stations.SetResultFromAToB(i, kHeld, kNoDevice);
            held = true;
        } else {
            stations.SetResultFromAToB(i, kPass, kWaiting);
        }
    }
    AfterUsbWalk(held, heldMessage);
}

void BatchCounter::AfterUsbWalk(bool held, const char* heldMessage)
{
    if (held) {
        stations.Debug(QString::fromLatin1(heldMessage));
    } else {
        stations.ClearDfuDeviceClaims();
    }
}

void BatchCounter::ResetAfterReport()
{
    startedCount = 0;
    batchPassCount = 0;
    batchFailCount = 0;
    returnedCount = 0;
}

void BatchCounter::Reset()
{
    totalCount = 0;
    successCount = 0;
    failCount = 0;
    readyCount = 0;
    startedCount = 0;
    batchPassCount = 0;
    batchFailCount = 0;
    returnedCount = 0;
    state = WaitReady;
    ++generation;
}

QString BatchCounter::PassRateText() const
{
    return totalCount == 0 ? QString() : PassRateText(successCount, totalCount);
}

QString BatchCounter::PassRateText(unsigned int passes, unsigned int total)
{
    const float rate = static_cast<float>(passes) / static_cast<float>(total) * 100.0F;
    return QString::number(static_cast<double>(rate), 'g', 6) + QLatin1Char('%');
}

}  // namespace BurnDlg
