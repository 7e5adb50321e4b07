// eFuse bits: the window's read (the loader prints them as device output), the command line's eFuse
// job, and the die id read after the first job when burn records keep it.
#include "controllers/wifi/wifiburnctrl.h"

#include "controllers/wifi/wifidevicetext.h"
#include "foundation/chiptype.h"
#include "foundation/dataconvert.h"
#include "foundation/optlog.h"

#include <QSettings>

namespace {
const QString kStartBitMark = QStringLiteral("Start bit");

struct DieIdRange {
    uint16_t startBit = 0;
    uint16_t bitWidth = 0;
};

DieIdRange ConfiguredDieIdRange()
{
    QSettings settings(GetChipSettingPath(), QSettings::IniFormat);
    DieIdRange range;
    range.startBit = static_cast<uint16_t>(StrToUInt(settings.value(QStringLiteral("save_log_config/START_BIT")).toString()));
    range.bitWidth = static_cast<uint16_t>(StrToUInt(settings.value(QStringLiteral("save_log_config/BIT_WIDTH")).toString()));
    return range;
}
}  // namespace

// Called from the window's thread: the frame goes out on the worker (see ResetDevice).
void WifiBurnCtrl::ReadEfuse(int startBit, int bitWidth)
{
    RunInWorker([this, startBit, bitWidth] {
        efuseReadStartBit = static_cast<uint16_t>(startBit);
        efuseReadBitWidth = static_cast<uint16_t>(bitWidth);
        EnterState(23);
        SendFrame(WifiFrames::ReadEfuseFrame(FrameMagic(), static_cast<uint16_t>(startBit),
                                             static_cast<uint16_t>(bitWidth)));
    });
}

void WifiBurnCtrl::StartDieIdRead()
{
    const DieIdRange range = ConfiguredDieIdRange();
    EnterState(28);
    SendFrame(WifiFrames::ReadEfuseFrame(FrameMagic(), range.startBit, range.bitWidth));
}

// State 28: the listing ends with the loader's reply. The text stays in the buffer until the reply has
// arrived behind it, so the listing is read whole and nothing of it reaches the next job.
void WifiBurnCtrl::HandleEfuseText()
{
    WifiFrames::Reply reply;
    if (!TakeReply(reply)) {
        return;
    }
    if (reply.status == WifiFrames::kStatusRefused) {
        FailCommand();
        return;
    }
    const QString listing = QString::fromLatin1(reinterpret_cast<const char*>(rxBuffer), rxLength);
    const bool keepDieId = IsSaveDieIdEnabled();
    if (keepDieId && !listing.contains(kStartBitMark)) {
        EmptyRx();
        return;
    }
    // The listing goes to the log before whatever the next job prints.
    outputPending = true;
    PrintDeviceOutput(false);
    if (keepDieId) {
        const QString dieId = WifiDeviceText::ParseDieId(listing, ConfiguredDieIdRange().bitWidth);
        PrintLine(QStringLiteral("dieId: 0x") + dieId);
        if (optLog) {
            optLog->SetDieId(QStringLiteral("0x") + dieId);
        }
    }
    ContinueAfterToolJob();
}

void WifiBurnCtrl::ContinueAfterToolJob()
{
    KillAllTimer();
    outputPending = true;
    SetState(7);
    if (IsCmdLine() && !JobsRemain()) {
        EndProgramWithResult();
        return;
    }
    jobsStarted = 0;
    if (!autoBurn && !JobsRemain()) {
        StartTimeoutTimer();  // state 7: the completion report after a short wait
    } else {
        StartNextFile();
    }
}
