// Construction, destruction, state and the resets of the controller, and the base versions of the
// operations that do nothing until a family overrides them.
#include "engine/burnctrl.h"

#include "engine/messagepayload.h"
#include "foundation/optlog.h"

#include <QMetaType>
#include <cstring>

BurnCtrl::BurnCtrl(int chipTypeValue, QObject* parent)
    : QObject(parent), chipType(chipTypeValue), optLog(std::make_unique<OptLog>())
{
    chipAttributes = LoadChipAttributes();
    eraseModeNames = QStringList{texts.normal, texts.eraseAll, texts.noErase, texts.maintenance};
    ApplyChipTypeDefaults();
    // Queued signals can carry only registered types; without this Qt would drop a queued
    // SignalMergeCurrentCharFormat with a warning.
    qRegisterMetaType<QTextCharFormat>("QTextCharFormat");
    platform::RegisterWinMetaTypes();
    switchBaudRateAfterLoader = IsChipAttrBit0Set(chipAttributes);
}

BurnCtrl::~BurnCtrl()
{
    // The derived part is already destroyed here, so virtual calls reach the base versions only. A
    // family that needs its overrides during the stop must have called Shutdown in its own
    // destructor.
    Shutdown();
}

// Chip types not listed keep the header's initial values: packageSize 1024, burnNum 20, oneLineNum
// 10.
void BurnCtrl::ApplyChipTypeDefaults()
{
    switch (chipType) {
    case 6:
    case 9:
    case 11:
        packageSize = 4096;
        burnNum = 8;
        oneLineNum = 4;
        break;
    case 20:
    case 36:
        burnNum = 4;
        oneLineNum = 8;
        break;
    case 16:
    case 40:
        burnNum = 16;
        oneLineNum = 8;
        break;
    default:
        break;
    }
}

void BurnCtrl::SetState(int s)
{
    // Stored before the signal, so a directly connected slot that calls GetState sees the new
    // value.
    state = s;
    emit SignalNotifyState(static_cast<uint>(s), 0xFFFFFFFFu);
}

void BurnCtrl::ClosePort()
{
    portManager.Close();
}

// The order matters: timers stop first so that no further tick works on half-reset fields, and the
// state becomes 0 before the port closes because SendData writes nothing in state 0.
void BurnCtrl::ResetUIAndFSM()
{
    KillAllTimer();
    SetState(0);
    ClosePort();
    connected = false;
    ClearRx();
    currentImageIndex = 0;
    CloseImageSource();
    ymodemBlockNumber = 0;
    nakCount = 0;
    sentBlockCount = 0;
    echoDeviceOutput = true;
    uploadMode = false;
    uploadPassedFiles.clear();
    uploadFailedFiles.clear();
    UpdateProgress(0);
    ++resetGeneration;
    // Last: an owner that sees the controller stopped may set the options of its next connect, which
    // nothing here may overwrite.
    started = false;
}

// Lighter than ResetUIAndFSM: the port, the connected and started flags and the receive buffer
// stay as they are, and resetGeneration does not advance, so a loop watching it does not see this
// reset. State 7 counts as not busy in IsBusy.
void BurnCtrl::ResetBurnState()
{
    echoDeviceOutput = true;
    KillAllTimer();
    SetState(7);
    sentBlockCount = 0;
    connectTickCount = 0;
    CloseImageSource();
    ymodemBlockNumber = 0;
    uploadMode = false;
    uploadPassedFiles.clear();
    uploadFailedFiles.clear();
    UpdateProgress(0);
}

void BurnCtrl::RequestStop()
{
    // Only raises the flag; work under way goes on until it looks at the flag, as SleepSliced does
    // when asked to honour stop requests.
    stopRequested = true;
}

bool BurnCtrl::IsBusy()
{
    // One read of the atomic serves both range tests, so a change by another thread cannot split
    // them. States 0, 7, 8 and those above 29 are not busy.
    const int s = state;
    return (s >= 1 && s <= 6) || (s >= 9 && s <= 29);
}

void BurnCtrl::UpdateProgress(int value)
{
    emit SignalSetProgressValue(value);
    emit SignalNotifyState(static_cast<uint>(state.load()), static_cast<uint>(value));
}

// The image may be open as a file or through the reader, so both are closed whichever was in use.
void BurnCtrl::CloseImageSource()
{
    if (imageFile.isOpen()) {
        imageFile.close();
    }
    imageReader.Close();
}

void BurnCtrl::ClearRx()
{
    rxLength = 0;
    std::memset(rxBuffer, 0, sizeof(rxBuffer));
}

void BurnCtrl::AppendRx(const uint8_t* data, int length)
{
    if (data == nullptr || length <= 0) {
        return;
    }
    const int n = qMin(length, kRxBufferSize);
    if (rxLength + n > kRxBufferSize) {
        // Makes room by dropping the oldest bytes. With 409000 bytes held and 1000 arriving, keep
        // is 408600, the first 400 bytes go and the buffer ends exactly full at 409600. The
        // overflow test guarantees that rxLength is larger than keep, so the source offset is
        // never negative.
        const int keep = kRxBufferSize - n;
        std::memmove(rxBuffer, rxBuffer + (rxLength - keep), static_cast<size_t>(keep));
        rxLength = keep;
    }
    std::memcpy(rxBuffer + rxLength, data, static_cast<size_t>(n));
    rxLength += n;
}

// The base drops the data unread. An override that does not call this version takes over freeing
// the block.
int BurnCtrl::SlotCommunication(WPARAM block, LPARAM length)
{
    if (block != 0 && length > 0) {
        FreeReceivedBlock(block);
    }
    return 0;
}

void BurnCtrl::SlotSetResult(WPARAM code)
{
    SetResult(static_cast<int>(code));
}

void BurnCtrl::SlotSetResultFromAToB(WPARAM from, LPARAM to)
{
    SetResultFromAToB(static_cast<int>(from), static_cast<int>(to));
}

// The same duty passes to overrides of this slot, SlotEraseMemory and SlotGetParameter: whoever
// handles the request frees it once.
void BurnCtrl::SlotExport(WPARAM request)
{
    FreeRangeRequest(request);
}

void BurnCtrl::SlotEraseMemory(WPARAM request)
{
    FreeRangeRequest(request);
}

void BurnCtrl::SlotGetParameter(WPARAM request, LPARAM)
{
    FreeRangeRequest(request);
}

// Operations a family overrides; the base has nothing to do for them.
void BurnCtrl::StartConnectTimerOut() {}
void BurnCtrl::PrepareConnect() {}
void BurnCtrl::CancelBurn() {}
int BurnCtrl::StartNextFile() { return 0; }
void BurnCtrl::InitBurnCmd() {}
void BurnCtrl::BuildBurnCmdList(const QMap<int, BinFileInfo>&) {}
void BurnCtrl::SetLoaderInfo(const QString&, int) {}
void BurnCtrl::ReadFlashToFile(const QString&, int, int) {}
void BurnCtrl::ReadEfuse(int, int) {}
void BurnCtrl::SetEraseMode(int) {}
void BurnCtrl::SetOnlyEraseAll(bool) {}
void BurnCtrl::ResetDevice() {}
void BurnCtrl::SendAtCommand(const QString&, int) {}
void BurnCtrl::SwitchToDfu() {}
void BurnCtrl::SendEraseAll() {}
void BurnCtrl::InitProgress() {}
void BurnCtrl::RetryAfterTimeout() {}
// SlotEraseAll forwards here, so without an override the request ends silently, with neither
// SignalEraseSuccess nor SignalEraseFail.
void BurnCtrl::EraseAll() {}
void BurnCtrl::CommonAction1() {}
void BurnCtrl::CommonAction2() {}
void BurnCtrl::CommonAction3() {}
void BurnCtrl::SetConnectType(const QString&) {}
void BurnCtrl::McuReopen() {}
void BurnCtrl::SetEmptyFlash(bool) {}
void BurnCtrl::SlotCloseJlink() {}
void BurnCtrl::SlotSetParameter() {}
void BurnCtrl::SetTotalDigits(int) {}
void BurnCtrl::SetParamStartAddress(ulong) {}
void BurnCtrl::SetProtectionPara(const ParameterInfo&) {}
void BurnCtrl::SetChipModeName(const QString&) {}
void BurnCtrl::SetIsInfoPart(bool) {}
void BurnCtrl::SetInfoArea(int) {}
void BurnCtrl::SetParameterInfoList(const QList<ParameterInfo>&, const QList<ParameterInfo>&,
                                    const QList<ParameterBuff>&)
{
}
void BurnCtrl::SetParameterSaveInfo(const QString&, ulong) {}
void BurnCtrl::SetExpectedChipIds(const QList<uint32_t>&) {}
void BurnCtrl::SetIsParameterReset(bool) {}
