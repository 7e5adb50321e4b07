// A port whose device hung up or was removed: a board behind it can never answer again, so the run in
// progress ends at once with the result its current wait would have ended with, instead of waiting the
// wait (and its retries) out.
#include "engine/burnctrl.h"

#include "engine/timeouttable.h"

namespace {
constexpr int kConnectFailed = 1;
constexpr int kNoBlockZero = 12;  // the read-back's reply wait
constexpr int kRefused = 15;
constexpr int kConfirmFailed = -3;
}  // namespace

int BurnCtrl::PortLostResult() const
{
    const int s = state;
    switch (s) {
    case 2:
    case 3:
    case 4:
    case 6:
        return kConnectFailed;  // still connecting: what the connect time-out gives
    case 16:
        return kNoBlockZero;  // asking for block 0 of a read-back
    case 27:
        return kRefused;  // the baud switch's reply
    default:
        break;
    }
    StateWait wait;
    if (!LookupStateWait(s, timeouts, confirmConnectWaitTimeoutMs, wait)) {
        return kConnectFailed;
    }
    switch (wait.waitId) {
    case 18:
        return resetAfterSuccess ? result.load() : kConfirmFailed;
    case 19:
        return kRefused;  // the end reply's wait retries, then gives 15
    case 20:
        return kConnectFailed;
    default:
        return wait.waitId;  // the wait's number is its result
    }
}

void BurnCtrl::HandlePortLost(int lostPortType)
{
    if (lostPortType != portType) {
        return;  // the other port, not the one this run uses
    }
    WriteLogLine(QStringLiteral("Connection lost"));
    if (!workerRunning || !IsBusy()) {
        return;  // nothing waits for the port; the next open finds out
    }
    const QString port = portType == kTcpPortType ? ipAddress + QLatin1Char(':') + QString::number(tcpPort) : PortText();
    PrintLine(tr("%1 is gone: the device hung up or was removed.").arg(port));
    EndRunOnLostPort(PortLostResult());
}

void BurnCtrl::EndRunOnLostPort(int code)
{
    KillAllTimer();
    SetState(7);
    FailWithResult(code);
}
