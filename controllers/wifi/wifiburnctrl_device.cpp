// Commands to the board itself: reset, the switch to USB DFU, the AT reset of a board that still runs
// its application, erasing the whole flash, and the loader's replies to these commands.
#include "controllers/wifi/wifiburnctrl.h"

#include "foundation/chiptype.h"
#include "foundation/common_constants.h"

namespace {
constexpr int kRefused = 15;
constexpr int kAtResetBaudRate = 9600;
constexpr int kStartupBaudRate = 115200;
constexpr int kOneStopBit = 1;  // the port's code for one stop bit
constexpr int kSerialPort = 0;
}  // namespace

// The tool commands below may be called from the window's thread. Their frames go out on the worker,
// like every other frame: the receive path there cuts the board's echo of the last frame, so the echo
// it looks for and the state that takes the reply must only change on that thread.

void WifiBurnCtrl::ResetDevice()
{
    RunInWorker([this] {
        loaderRuns = false;  // the board restarts in its boot ROM
        const QByteArray frame = WifiFrames::ResetFrame(FrameMagic());
        if (autoDisconnect) {
            SendFrame(frame);
            SleepSliced(Delay(WifiDelay::kResetSettle));
            if (chipType == 16 || chipType == 40) {
                SleepSliced(Delay(WifiDelay::kResetReenumerate));
            }
            EmitAutoDisconnect();
            return;
        }
        if (resetAfterSuccess) {
            SendFrame(frame);
            SleepSliced(Delay(WifiDelay::kResetSettle));
            return;
        }
        // The loader's reply is awaited: the state that takes it is set before the frame goes out.
        if (state != 0) {
            EnterState(25);
        }
        SendFrame(frame);
        if (portType == kSerialPort) {
            SleepSliced(Delay(WifiDelay::kResetSettle));
        }
    });
}

void WifiBurnCtrl::SwitchToDfu()
{
    RunInWorker([this] {
        loaderRuns = false;
        SendFrame(WifiFrames::SwitchDfuFrame(FrameMagic()));
        // A station hands its board over at once: its DFU stage watches the place while the board
        // switches (a board pulled meanwhile is seen to leave), and its wait for the USB side allows for
        // the switch. Closing the port hands the frame to the driver first.
        if (!OnProductionLine()) {
            SleepSliced(Delay(WifiDelay::kSwitchDfuPause));
        }
    });
}

void WifiBurnCtrl::SendEraseAll()
{
    RunInWorker([this] {
        EnterState(26);
        SendFrame(WifiFrames::EraseAllFrame(FrameMagic()));
    });
}

// In flash boot the application listens at 9600 baud and may miss the first text while it wakes.
void WifiBurnCtrl::SendAtCommand(const QString& command, int)
{
    const QByteArray text = command.toLatin1();
    if (bootMode != 1) {
        SendBytes(text);
        return;
    }
    SetComParams(kAtResetBaudRate, 8, kOneStopBit, 0, 0);
    if (!SwitchPortSettings()) {
        return;  // reported: state 7, result 17
    }
    for (int i = 0; i < 2; ++i) {
        SendBytes(text);
        if (state != 0) {
            portManager.WaitForBytesWritten(Delay(WifiDelay::kAtResetWrite));
        }
        if (i == 0) {
            SleepSliced(Delay(WifiDelay::kAtResetRepeat));
        }
    }
    SetComParams(kStartupBaudRate, 8, kOneStopBit, 0, 0);
    if (SwitchPortSettings()) {
        portAtStartupSettings = true;
    }
}

void WifiBurnCtrl::HandleToolReply(const WifiFrames::Reply& reply)
{
    if (state == 26 && eraseAllEndJobRunning) {
        FinishEraseAllEndJob(reply);
        return;
    }
    const int toolState = state;
    if (toolState == 26) {
        PrintMessage(NEW_LINE);  // the window's "Erase all begin!" leaves its line open
    }
    if (reply.status == WifiFrames::kStatusRefused) {
        FailCommand();
        return;
    }
    StopTimeoutTimer();
    BackToIdle();
    jobsStarted = 0;
    PrintDeviceOutput(false);  // what the board printed (the eFuse listing) comes before the end line
    PrintToolDone(toolState);
}

void WifiBurnCtrl::PrintToolDone(int toolState)
{
    switch (toolState) {
    case 23:
        PrintLine(tr("Read efuse done: %1 bits from start bit 0x%2.")
                      .arg(efuseReadBitWidth)
                      .arg(QString::number(efuseReadStartBit, 16).toUpper()));
        break;
    case 26:
        PrintLine(tr("Erase all done."));
        break;
    default:
        break;
    }
}

void WifiBurnCtrl::BackToIdle()
{
    ymodemBlockNumber = 0;
    outputPending = true;
    SetState(7);
    currentImageIndex = 0;
    nakCount = 0;
}

void WifiBurnCtrl::FailCommand()
{
    KillAllTimer();
    BackToIdle();
    PrintDeviceOutput(false);  // what the board printed before it refused comes first
    PrintLine(texts.cmdFailed);
    SetResult(kRefused);
    EndRunOnFailure(true);
}
