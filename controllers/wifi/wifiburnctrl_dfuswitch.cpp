// The serial stage of a two-stage controller ends its part by switching the board to USB DFU. The
// board answers the switch frame at once: a refusal means it will not show on the USB, so the burn ends
// there with the refusal as its reason, as after any refused step; an acceptance, or no answer within
// the switch pause, hands the board on to the owner's other stage.
#include "controllers/wifi/wifiburnctrl.h"

#include "controllers/wifi/wifidelays.h"

#include <QTimer>

namespace {
constexpr int kRefused = 15;
}  // namespace

void WifiBurnCtrl::HandBoardToDfu()
{
    loaderRuns = false;
    switchAccepted = false;
    switchReplyAwaited = true;
    SendFrame(WifiFrames::SwitchDfuFrame(FrameMagic()));
    // A window or the command line gives the board the pause to show on the USB; a station hands its
    // board on as soon as it has accepted (its DFU stage then watches the place while the board shows).
    StartWorkerTimer(switchTimer, Delay(WifiDelay::kSwitchDfuPause), false, [this] { FinishHandOver(); });
}

void WifiBurnCtrl::TakeSwitchReply()
{
    WifiFrames::Reply reply;
    if (!TakeReply(reply)) {
        return;  // not all of it yet
    }
    if (WifiFrames::IsRefused(reply, true)) {
        switchReplyAwaited = false;
        DeleteWorkerTimer(switchTimer);
        FailSwitchToDfu(reply);
        return;
    }
    switchAccepted = true;
    if (OnProductionLine()) {
        FinishHandOver();
    }
}

void WifiBurnCtrl::FinishHandOver()
{
    if (!switchReplyAwaited.exchange(false)) {
        return;
    }
    DeleteWorkerTimer(switchTimer);
    if (!switchAccepted) {
        WriteLogLine(QStringLiteral("the switch to USB DFU was not answered: handing the board on"));
    }
    emit SignalSwitchDfu();
}

void WifiBurnCtrl::FailSwitchToDfu(const WifiFrames::Reply& reply)
{
    StopTimeoutTimer();
    outputPending = true;
    SetState(7);
    currentImageIndex = 0;
    // The reason before the result: a window ends its log with the failure as the result reaches it.
    PrintLine(texts.ackFailReturn.arg(reply.code));
    SetResult(kRefused);
    EndRunOnFailure(true);
}

void WifiBurnCtrl::EndSwitchWait()
{
    RunInWorker([this] {
        switchReplyAwaited = false;
        DeleteWorkerTimer(switchTimer);
    });
}
