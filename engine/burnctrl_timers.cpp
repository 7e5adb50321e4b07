// The connect timer and the time-out timer, and what happens when a wait expires. Both timers live in
// the worker thread; they are created, started, stopped and deleted only there.
#include "engine/burnctrl.h"

#include "foundation/common_constants.h"

#include <QThread>
#include <QTimer>

namespace {
constexpr int kMaxNaks = 30;
constexpr char kNak = 0x15;
}  // namespace

QTimer* BurnCtrl::StartWorkerTimer(QTimer*& timer, int intervalMs, bool repeating, std::function<void()> handler)
{
    if (timer == nullptr) {
        timer = new QTimer();
    } else {
        timer->stop();
        QObject::disconnect(timer, &QTimer::timeout, nullptr, nullptr);
    }
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(qMax(intervalMs, 0));
    timer->setSingleShot(!repeating);
    // A tick that comes after a command-line run has ended finds nothing left to wait for.
    connect(
        timer, &QTimer::timeout, timer,
        [this, handler = std::move(handler)] {
            if (!CommandLineRunEnded()) {
                handler();
            }
        },
        Qt::DirectConnection);
    timer->start();
    return timer;
}

void BurnCtrl::DeleteWorkerTimer(QTimer*& timer)
{
    if (timer == nullptr) {
        return;
    }
    timer->stop();
    // A timer may be deleted from inside its own timeout chain, so only once its thread's loop runs.
    timer->deleteLater();
    timer = nullptr;
}

void BurnCtrl::DestroyTimersNow(bool deferred)
{
    QVector<QTimer**> timers{&connectTimer, &timeoutTimer};
    timers += familyTimers;
    for (QTimer** timer : timers) {
        if (*timer == nullptr) {
            continue;
        }
        if (deferred) {
            DeleteWorkerTimer(*timer);
        } else {
            (*timer)->stop();
            delete *timer;
            *timer = nullptr;
        }
    }
    timeoutTimerId = 0;
}

void BurnCtrl::StartConnectTimer()
{
    const int interval = (chipType == 7 || chipType == 38) ? timeouts.fastConnectIntervalMs : connectIntervalMs;
    StartWorkerTimer(connectTimer, interval, true, [this] { SlotStartConnectTimerOut(); });
}

void BurnCtrl::StartTimeoutTimer()
{
    StartTimeoutTimerAs(kCurrentState, !timerHandlerMode);
}

void BurnCtrl::StartTimeoutTimerAs(int tableState, bool stationHandler)
{
    RunInWorker([this, tableState, stationHandler] {
        StateWait wait;
        const int lookedUp = tableState == kCurrentState ? state.load() : tableState;
        if (!LookupStateWait(lookedUp, timeouts, confirmConnectWaitTimeoutMs, wait)) {
            return;
        }
        waitId = wait.waitId;
        std::function<void()> handler;
        if (stationHandler) {
            handler = [this] { SlotBurnCtrlCommonTimerHandlerTest(); };
        } else {
            handler = [this] { SlotBurnCtrlCommonTimerHandler2(); };
        }
        QTimer* timer = StartWorkerTimer(timeoutTimer, wait.ms, wait.repeats, std::move(handler));
        timeoutTimerId = timer->timerId();
    });
}

void BurnCtrl::StopTimeoutTimer()
{
    RunInWorker([this] {
        DeleteWorkerTimer(timeoutTimer);
        timeoutTimerId = 0;
    });
}

void BurnCtrl::StopAllTimers()
{
    RunInWorker([this] {
        DeleteWorkerTimer(connectTimer);
        DeleteWorkerTimer(timeoutTimer);
        timeoutTimerId = 0;
    });
}

void BurnCtrl::KillAllTimer()
{
    RunInWorker([this] {
        for (QTimer** timer : {&connectTimer, &timeoutTimer}) {
            if (*timer == nullptr) {
                continue;
            }
            (*timer)->stop();
            SleepSliced(timeouts.timerStopPauseMs);
            DeleteWorkerTimer(*timer);
        }
        timeoutTimerId = 0;
    });
}

void BurnCtrl::AfterFailure()
{
    ResetBurnState();
    if (autoBurn && multipleBurn) {
        StartConnect();
    }
}

void BurnCtrl::SendNak()
{
    SendData(&kNak, 1);
    ++nakCount;
}

QString BurnCtrl::WaitMessage(int id) const
{
    switch (id) {
    case 2: return tr("Wait random number timeout.");
    case 4: return tr("Wait start flag (C) timeout.");
    case 5: return tr("Wait ACK timeout.");
    case 6: return tr("Sending file timeout.");
    case 7: return tr("Wait EOT ACK C timeout.");
    case 8: return tr("Wait zero ACK timeout.");
    case 12: return tr("Wait next packet timeout.");
    case 14: return tr("Wait VKLoader ACK timeout.");
    case 19: return tr("Wait VKLoader End ACK timeout.");
    default: return QString();
    }
}

void BurnCtrl::PrintWaitMessage()
{
    PrintLine(WaitMessage(waitId));
}

void BurnCtrl::FailWithResult(int code)
{
    SetResult(code);
    if (IsCmdLine()) {
        EndProgramWithResult();
    } else {
        AfterFailure();
    }
}

void BurnCtrl::HandleConfirmConnectExpiry()
{
    if (confirmRetryCount < confirmRetryLimit) {
        ++confirmRetryCount;
        RetryAfterTimeout();
        return;
    }
    if (multipleBurn && !IsCmdLine()) {
        // A station's board has left its place: the empty station shows that it waits, whatever the
        // result was (a passed board's "Pass" must not stay on an empty station).
        ReportBoardLeft();
    } else if (!resetAfterSuccess) {
        SetResult(-3);
    }
    if (IsCmdLine()) {
        EndProgramWithResult();
    } else {
        AfterFailure();
    }
}

void BurnCtrl::PrintCompletionBanner()
{
    PrintLine(SEPARATOR_LINE);
    PrintLine(texts.allImagesBurnt);
    PrintLine(SEPARATOR_LINE);
}

void BurnCtrl::ReportBurnComplete()
{
    if (chipType == 16) {
        PrintLine(texts.burnModeUart);
        PrintLine(texts.eraseModeIs.arg(eraseModeNames.value(eraseMode)));
    }
    PrintCompletionBanner();
    if (autoDisconnect) {
        ResetDevice();
        return;
    }
    KillAllTimer();
    WriteBurnRecord(0);
}

void BurnCtrl::SlotBurnCtrlCommonTimerHandler2()
{
    HandleWaitExpiry(false);
}

void BurnCtrl::SlotBurnCtrlCommonTimerHandlerTest()
{
    HandleWaitExpiry(true);
}

// The two handlers differ only where stationRules says: stations only report waits 2 and 4, word the
// NAK give-up as the wait-12 message, and end a burn without a report record.
void BurnCtrl::HandleWaitExpiry(bool stationRules)
{
    if (!workerRunning) {
        return;
    }
    WriteLogLine(QStringLiteral("Timeout event %1").arg(waitId));
    switch (waitId) {
    case 13:
        StartConnectTimerOut();
        break;
    case 16:
        if (nakCount < kMaxNaks) {
            SendNak();
        } else {
            PrintLine(stationRules ? WaitMessage(12) : QStringLiteral("Wait Next Packet overtime"));
            FailWithResult(waitId);  // the wait's number becomes the result
        }
        break;
    case 18:
        HandleConfirmConnectExpiry();
        break;
    case 2:
    case 4:
        PrintWaitMessage();
        if (!stationRules) {
            FailWithResult(waitId);  // the wait's number becomes the result
        }
        break;
    case 5:
    case 6:
    case 7:
    case 8:
    case 12:
    case 14:
        PrintWaitMessage();
        FailWithResult(waitId);  // the wait's number becomes the result
        break;
    case 15:
        if (stationRules) {
            PrintCompletionBanner();
            KillAllTimer();
        } else {
            ReportBurnComplete();
        }
        break;
    case 19:
        PrintWaitMessage();
        RetryAfterTimeout();
        break;
    default:
        break;
    }
}
