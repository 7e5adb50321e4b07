// Finding the board: the HID DFU device, or the search of the USB bus with the HID switch report, and
// the reconnections after a lost device or a loader.
#include "controllers/dfu/burnctrldfu.h"

#include "controllers/dfu/dfuengine.h"
#include "engine/messageids.h"
#include "foundation/chiptype.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QSet>
#include <QThread>

namespace BurnCtrlDfuClass {

namespace {
constexpr int kHidOpenAttempts = 501;
constexpr int kSwitchReportEvery = 10;  // search passes
// The device releases boards of this process have come back from their loaders under, where those
// differ from their ROM's. Until one has, the ROM cannot be told from the loader by its release (boards
// whose loader shows the ROM's would otherwise never get past it); and a board that took its loader
// while already showing one of these (its loader still running from its last burn) shows the same
// release when its loader comes back.
class LoaderReleases {
public:
    void Note(int release)
    {
        QMutexLocker lock(&mutex_);
        releases_.insert(release);
    }
    // Whether a board that showed `before` when it took its loader and shows it again is in its ROM.
    bool CameBackInRom(int before) const
    {
        QMutexLocker lock(&mutex_);
        return !releases_.isEmpty() && !releases_.contains(before);
    }
    // Whether a loader has come back under `release`.
    bool IsLoaders(int release) const
    {
        QMutexLocker lock(&mutex_);
        return releases_.contains(release);
    }

private:
    mutable QMutex mutex_;
    QSet<int> releases_;
};

LoaderReleases& KnownLoaderReleases()
{
    static LoaderReleases releases;
    return releases;
}
}  // namespace

void BurnCtrlDfu::FailConnection(int code)
{
    // On a station a connection that fails once a board is taken is that board's failure.
    if (IsStation() && boardUnderway) {
        FailJob(code);
        return;
    }
    SetResult(code);
    if (IsCmdLine()) {
        EndProgramWithResult();
    }
}

int BurnCtrlDfu::SearchIntervalMs() const
{
    const int configured = DfuDelay::Of(timeouts, DfuDelay::kSearchInterval);
    if (configured >= 0) {
        return configured;
    }
    return DfuSearchPlanFor(multipleBurn, dfuMode, IsCmdLine(), connectTimeoutMs).intervalMs;
}

int BurnCtrlDfu::UsbSideShowsWithinMs() const
{
    return DfuDelay::Of(timeouts, DfuDelay::kUsbSideSwitch) + AwayBoundMs(true);
}

void BurnCtrlDfu::StartConnect()
{
    if (!IsWorkerThread()) {
        PostSelf(MSG_START_CONNECT);  // the search blocks: it belongs on the worker
        return;
    }
    if (workerName.isEmpty()) {
        workerName = QStringLiteral("0x%1").arg(reinterpret_cast<quintptr>(QThread::currentThread()), 0, 16);
    }
    if (IsCmdLine() && isExport) {
        RefuseExport();
        return;
    }
    if (IsStandaloneStation()) {
        ResumeStation();
        return;
    }
    if (IsStation() && (endedBoard.IsKnown() || boardUnderway)) {
        ResumeStage();
        return;
    }
    BeginConnection();
    // A stage starts on the board its serial stage has just switched.
    boardUnderway = IsStation();
    ConnectDfuDevice();
}

void BurnCtrlDfu::BeginConnection()
{
    engine->claimedSerial.clear();
    engine->claimedPortPath.clear();
    engine->portPath.clear();
    engine->identitySaved = false;
    // Each burn learns the board's application identity afresh from its first device.
    savedUsbDeviceInfo = UsbDeviceInfo();
    replyRetryCount = 0;
    resumeJobIndex = -1;
    crcReconnected = false;
    shownProgress = -1;
    romRelease = -1;
    boardRomRelease = -1;
    underwayAbsent.invalidate();
    stopRequested = false;
    connected = false;
    started = true;
    BeginBurnRecord(RecordLocation());
    engine->Hid().SetTimings(DfuHidTimings::From(timeouts));
}

int BurnCtrlDfu::LostDeviceLimitMs() const
{
    if (IsCmdLine()) {
        return qMax(connectTimeoutMs, 0);
    }
    if (multipleBurn) {
        // A station's board that does not come back is its failure after the time of a whole search, and
        // never before its place has told (a slow re-enumeration, or a board put back).
        const DfuSearchPlan plan = DfuSearchPlanFor(true, dfuMode, false, connectTimeoutMs);
        return qMax((plan.passes + 1) * qMax(SearchIntervalMs(), 1), AwayBoundMs(true) + SearchIntervalMs());
    }
    return 0;
}

BurnCtrlDfu::HidWait BurnCtrlDfu::WaitForHidDevice()
{
    if (dfuMode != 2) {
        return HidWait::GoOn;
    }
    PrintMessage(tr("Reset the device...\r\n"));
    DfuHidLink& hid = engine->Hid();
    if (hid.IsOpen()) {
        PostSelf(MSG_COMMON_ACTION2);
        return HidWait::Done;
    }
    const int retryMs = DfuDelay::Of(timeouts, DfuDelay::kHidOpenRetry);
    for (int attempt = 0; attempt < kHidOpenAttempts; ++attempt) {
        if (cancelFlag == 1 || stopRequested) {
            return HidWait::Done;
        }
        if (hid.OpenTargetHidDevice(usbDeviceInfo)) {
            connected = true;
        }
        if (!SleepSliced(retryMs, true)) {
            return HidWait::Done;
        }
        if (hid.IsOpen()) {
            PostSelf(MSG_COMMON_ACTION2);
            return HidWait::Done;
        }
    }
    PrintLine(QStringLiteral("No DFU capable USB device available"));
    FailConnection(kResultUsbFailed);
    return HidWait::Failed;
}

void BurnCtrlDfu::PrintDfuBanner()
{
    if (dfuMode != 1) {
        return;
    }
    PrintMessage(isSubCtrl ? tr("\r\nDownload by dfu\r\n") : tr("Reset the device...\r\n"));
}

int BurnCtrlDfu::ConnectDfuDevice()
{
    switch (WaitForHidDevice()) {
    case HidWait::Done: return 0;
    case HidWait::Failed: return kResultUsbFailed;
    case HidWait::GoOn: break;
    }
    const int initialised = engine->StartContext();
    if (initialised != LIBUSB_SUCCESS) {
        PrintLine(QStringLiteral("unable to initialize libusb: %1").arg(QString::fromLatin1(libusb_error_name(initialised))));
        FailConnection(kResultUsbFailed);
        return kResultUsbFailed;
    }
    PrintDfuBanner();
    const DfuSearchPlan plan = DfuSearchPlanFor(multipleBurn, dfuMode, IsCmdLine(), connectTimeoutMs);
    const int intervalMs = SearchIntervalMs();
    // A station's stage looks for the USB side of the board its serial stage has just switched, which
    // shows within the switch and a re-enumeration: one that has not shown by then is not coming.
    searchCut = false;
    QElapsedTimer usbSideWait;
    if (IsStation() && isSubCtrl && !engine->ClaimedBoard().IsKnown()) {
        usbSideWait.start();
    }
    for (int pass = 0; engine->InterfaceCount() == 0; ++pass) {
        if (IsDfuChipType(chipType) && pass % kSwitchReportEvery == 0 && dfuMode == 0) {
            engine->Hid().SendHidDfuSwitch(usbDeviceInfo, g_frameMagic);
        }
        if (stopRequested || cancelFlag != 0) {
            searchCut = true;
            return kStopped;
        }
        // A station waiting for its board to come back (running its loader) gives up once the board has
        // left its place: it does not come back from a re-enumeration that late.
        if (UnderwayBoardHasLeft()) {
            EndBoardThatLeft(true);
            return kResultUsbFailed;
        }
        if (usbSideWait.isValid() && usbSideWait.elapsed() >= UsbSideShowsWithinMs()) {
            engine->Release();
            PrintLine(QStringLiteral("No DFU capable USB device available."));
            FailConnection(kResultUsbFailed);
            return kResultUsbFailed;
        }
        // A station waiting for the board it sent away ends its search by what its place shows (above).
        if (pass == plan.passes + 1 && !(IsStation() && boardUnderway && engine->ClaimedBoard().IsKnown())) {
            engine->Release();
            if (currentImageIndex > 0) {
                // The board took what went before (its loader) and went away to run it: it was reached,
                // so drivers and access rules are not why it is missing now.
                PrintLine(QStringLiteral("The board did not come back on the USB within the search time after it "
                                         "was sent what it runs next: a board that re-enumerates slower needs a "
                                         "longer time-out (-timeout:)."));
            } else {
                PrintLine(QStringLiteral("Driver may not be installed. Open the device manager to confirm."));
#ifdef Q_OS_LINUX
                // Linux has no device manager: what keeps a plugged board from being seen is its access rule.
                PrintLine(QStringLiteral("On Linux: check the board's ids with lsusb and install the udev rule "
                                         "platform/udev/70-embervox-usb.rules (README, \"USB DFU and HID boards\")."));
#endif
            }
            PrintLine(QStringLiteral("No DFU capable USB device available."));
            FailConnection(kResultUsbFailed);
            return kResultUsbFailed;
        }
        if (!SleepSliced(intervalMs, true)) {
            searchCut = true;
            return kStopped;
        }
        engine->ProbeDfuDevices();
        if (dfuMode == 0) {
            PrintLine(QStringLiteral("Retrying.\n"));
        }
    }
    if (engine->InterfaceCount() > 1) {
        PrintLine(QStringLiteral("More than one DFU capable USB device found. Try '--list' and specifythe serial "
                                 "number or disconnect all but one device.\n"));
        FailConnection(kResultUsbFailed);
        return kResultUsbFailed;
    }
    if (romRelease >= 0 && engine->First()->bcdDevice == romRelease && KnownLoaderReleases().CameBackInRom(romRelease)) {
        return BoardCameBackInRom();
    }
    if (romRelease >= 0 && engine->First()->bcdDevice != romRelease) {
        KnownLoaderReleases().Note(engine->First()->bcdDevice);
        boardRomRelease = romRelease;  // its loader runs under a release of its own
    }
    romRelease = -1;
    romComeback.clear();
    underwayAbsent.invalidate();
    if (IsStation() && isSubCtrl) {
        ReportDoing();  // the stage has the board's USB side: a leave from here on ends the board's run
    }
    return engine->OpenDfuCapableDevice();
}

int BurnCtrlDfu::RomReleaseTellingRomApart(int release) const
{
    return release >= 0 && !KnownLoaderReleases().IsLoaders(release) ? release : -1;
}

int BurnCtrlDfu::BoardCameBackInRom()
{
    const QString serial = engine->claimedSerial;
    const QString release = QStringLiteral("%1").arg(romRelease, 4, 16, QLatin1Char('0'));
    if (serial == romComeback) {
        // Straight after the loader it was given once more: the loader does not start on this board.
        PrintLine(QStringLiteral("The board came back in its ROM (device release %1) after its loader again: the "
                                 "loader does not start on it.")
                      .arg(release));
        romComeback.clear();
        FailJob(kResultUsbFailed);
        return kResultUsbFailed;
    }
    // Not the loader it took: the board was taken out and put back, or lost its power, while the
    // loader re-enumerated.
    PrintLine(QStringLiteral("The board came back in its ROM (device release %1) instead of its loader: it is burnt "
                             "again from the start.")
                  .arg(release));
    EndBoardThatLeft(false);
    romComeback = serial;
    return kResultUsbFailed;
}

void BurnCtrlDfu::CommonAction1()
{
    if (!started) {
        return;
    }
    // The search after a lost device is paced like the first one (plain DFU waits before it searches).
    if (dfuMode != 0 && !SleepSliced(SearchIntervalMs(), true)) {
        return;
    }
    if (!started || !engine->HasContext()) {
        return;
    }
    if (UnderwayBoardHasLeft()) {
        EndBoardThatLeft(true);
        return;
    }
    if (engine->OpenDfuDevice() == 0) {
        engine->ClaimAndConnect();
    }
}

void BurnCtrlDfu::CommonAction3()
{
    if (!started) {
        return;
    }
    connected = false;
    const int pauseMs = DfuDelay::Of(timeouts, DfuDelay::kReconnectPause);
    if (dfuMode == 2) {
        engine->Hid().Close();
        if (!SleepSliced(pauseMs, true)) {
            return;
        }
    } else if (engine->HasOpenDevice()) {
        engine->Release();
        if (chipType == 36 && !SleepSliced(pauseMs, true)) {
            return;
        }
    }
    ConnectDfuDevice();
}

}  // namespace BurnCtrlDfuClass
