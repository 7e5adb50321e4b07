/*
 * Turns what a station does to its controller into lines of text that a test can compare. Calls to
 * overridden methods are noted directly, while plain setters are found by comparing a snapshot of
 * the controller's fields with the previous one, and both end up in one ordered timeline. Calls
 * arriving on the worker thread go into a separate list guarded by a mutex. StationCreators has to
 * exist before a station applies its settings, so that the factory hands out the recording
 * controller; RecordStation then adds the station's signals to the same timeline. FillStation
 * supplies settings that differ from the recorder's starting values, so that each one that reaches
 * the controller leaves a line.
 */
#include "station_fixtures.h"

#include "controllers/wifi/wifiburnctrl.h"
#include "engine/burnctrlfactory.h"
#include "foundation/optlog.h"

#include <QMutexLocker>
#include <QThread>

namespace stationtest {
namespace {
QString Flag(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

// No padding and lower case: 0x0800F000 becomes 0x800f000, so expected texts have to be written
// that way.
QString Hex(uint32_t value)
{
    return QStringLiteral("0x") + QString::number(value, 16);
}

// QMap iterates in key order, so the text does not depend on the order of insertion. A single file
// a.bin under key 0 gives 0=a.bin.
QString FilesText(const QMap<int, BinFileInfo>& files)
{
    QStringList rows;
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        rows << QStringLiteral("%1=%2").arg(it.key()).arg(it->fileName);
    }
    return rows.join(QLatin1Char(','));
}

// A start value that FillStation does not use. A setting equal to it would look unchanged and
// leave no line.
constexpr int kUnused = -7;
const QString kUnusedText = QStringLiteral("-");
}  // namespace

RecordingStationCtrl::RecordingStationCtrl(int chipType, bool withStages) : BurnCtrl(chipType, nullptr)
{
    // The fields must hold their start values before the snapshot at the end is taken. Note
    // compares by index and needs a filled lastValues; with a snapshot taken earlier, the first
    // timeline would list the start values as if the station had set them.
    StartFromUnusedValues();
    if (withStages) {
        // The stages are made without stages of their own, which ends the recursion after one
        // level.
        stageCtrls[0] = new RecordingStationCtrl(chipType, false);
        stageCtrls[1] = new RecordingStationCtrl(chipType, false);
    }
    lastValues = Values();
}

RecordingStationCtrl::~RecordingStationCtrl()
{
    // Comes first, while the overrides and the members they use still exist, because the worker
    // may be calling them.
    Shutdown();
    // The loop variable refers to the array element itself, so the assignment clears the base
    // class's pointer and no deleted stage remains reachable through it.
    for (BurnCtrl*& stage : stageCtrls) {
        delete stage;
        stage = nullptr;
    }
}

void RecordingStationCtrl::StartFromUnusedValues()
{
    // Flags start as false, so only switching one on leaves a line; a station that applies false
    // to a flag shows nothing.
    autoBurn = false;
    dfuMode = kUnused;
    reopenCom = false;
    passiveConnect = false;
    connectIntervalMs = kUnused;
    forceReadFlag = false;
    forceReadTime = kUnused;
    resetAfterSuccess = false;
    configuredPackageSize = kUnused;
    switchBaudRateAfterLoader = false;
    hideWaitingResult = false;
    connectTimeoutMs = kUnused;
    confirmConnectSleepTimeoutMs = kUnused;
    confirmConnectWaitTimeoutMs = kUnused;
    timerHandlerMode = false;
    independentBurn = false;
    memoryImageData = nullptr;
    memoryImageSize = kUnused;
    useMemoryImage = false;
    mcuTransferSettings = McuConnectParam{kUnusedText, kUnused, kUnused, kUnused, kUnused, kUnused, kUnused, kUnused, kUnused};
    mcuChipCode = kUnused;
    jtagTargetInfo = JtagTargetInfo{kUnusedText, kUnusedText, kUnusedText, kUnusedText, kUnusedText, kUnusedText, kUnusedText};
    mcuConnectType = kUnused;
    // The address structures start at 7 instead, which also differs from what FillStation sets,
    // such as 0x40000000 and 4 here.
    chipIdAddrInfo = ChipIdAddrInfo{7, 7};
    mcuInfoStartAddress = 7;
    mainFlashInfo = MainAreaInfo{7, 7};
    sramAddrInfo = SramAddrInfo{7, 7};
    isCheck = false;
    isRun = false;
    allowWaitingResult = false;
    comNumber = kUnused;
    usbDeviceInfo = UsbDeviceInfo{kUnused, kUnused, kUnused, kUnused, kUnusedText, kUnusedText, kUnusedText};
    checkSumFilePath = kUnusedText;
    currentFilePath = kUnusedText;
}

// In the order a station applies its settings.
QList<QPair<QString, QString>> RecordingStationCtrl::Values() const
{
    const McuConnectParam& m = mcuTransferSettings;
    const JtagTargetInfo& j = jtagTargetInfo;
    const UsbDeviceInfo& u = usbDeviceInfo;
    // Note matches rows by position, so each call has to return the same rows in the same order.
    // Only what is printed can be noticed: the image pointer is reduced to set or null, since an
    // address changes from run to run, and of the USB information only the two ids, in hex, and
    // the location are shown.
    return {
        {QStringLiteral("SetAutoBurn"), Flag(autoBurn)},
        {QStringLiteral("SetDfuMode"), QString::number(dfuMode)},
        {QStringLiteral("SetReopenCom"), Flag(reopenCom)},
        {QStringLiteral("SetPassiveConnect"), Flag(passiveConnect)},
        {QStringLiteral("SetConnectInterval"), QString::number(connectIntervalMs)},
        {QStringLiteral("SetForceReadFlag"), Flag(forceReadFlag)},
        {QStringLiteral("SetForceReadTime"), QString::number(forceReadTime)},
        {QStringLiteral("SetResetAfterSuccess"), Flag(resetAfterSuccess)},
        {QStringLiteral("SetYmodemPackageSize"), QString::number(configuredPackageSize)},
        {QStringLiteral("SetSwitchBaudRateAfterLoader"), Flag(switchBaudRateAfterLoader)},
        {QStringLiteral("SetHideWaitingResult"), Flag(hideWaitingResult)},
        {QStringLiteral("SetConnectTimeout"), QString::number(connectTimeoutMs)},
        {QStringLiteral("SetConfirmConnectSleepTimeout"), QString::number(confirmConnectSleepTimeoutMs)},
        {QStringLiteral("SetConfirmConnectWaitTimeout"), QString::number(confirmConnectWaitTimeoutMs)},
        {QStringLiteral("SetTimerHandlerMode"), Flag(timerHandlerMode)},
        {QStringLiteral("SetIndependentBurn"), Flag(independentBurn)},
        {QStringLiteral("SetMemoryImageData"), memoryImageData != nullptr ? QStringLiteral("set") : QStringLiteral("null")},
        {QStringLiteral("SetMemoryImageSize"), QString::number(memoryImageSize)},
        {QStringLiteral("SetUseMemoryImage"), Flag(useMemoryImage)},
        {QStringLiteral("SetMcuTransferSettings"),
         QStringLiteral("[%1] %2 %3 %4 %5 %6 %7 %8 %9")
             .arg(m.comName)
             .arg(m.baudRate)
             .arg(m.chipCode)
             .arg(m.i2cRate)
             .arg(m.spiRate)
             .arg(m.canBaudRate)
             .arg(m.i2cParam)
             .arg(m.debuggerModel)
             .arg(m.frequency)},
        {QStringLiteral("SetMcuChipCode"), QString::number(mcuChipCode)},
        {QStringLiteral("SetJtagTargetInfo"),
         QStringList{j.targetFileJTAG, j.targetFileSWD, j.targetFileInfoJTAG, j.targetFileInfoSWD, j.targetTxtFile,
                     j.targetElfFile, j.targetInfoElfFile}
             .join(QLatin1Char(','))},
        {QStringLiteral("SetMcuConnectType"), QString::number(mcuConnectType)},
        {QStringLiteral("SetChipIdAddrInfo"), Hex(chipIdAddrInfo.chipIdAddress) + QLatin1Char(' ') + QString::number(chipIdAddrInfo.chipIdSize)},
        {QStringLiteral("SetMcuInfoStartAddress"), Hex(mcuInfoStartAddress)},
        {QStringLiteral("SetMainFlashInfo"), Hex(mainFlashInfo.startAddress) + QLatin1Char(' ') + QString::number(mainFlashInfo.sizeKiB)},
        {QStringLiteral("SetSramAddrInfo"), Hex(sramAddrInfo.startAddress) + QLatin1Char(' ') + Hex(sramAddrInfo.endAddress)},
        {QStringLiteral("SetIsCheck"), Flag(isCheck)},
        {QStringLiteral("SetIsRun"), Flag(isRun)},
        {QStringLiteral("SetAllowWaitingResult"), Flag(allowWaitingResult)},
        {QStringLiteral("SetComNum"), QString::number(comNumber)},
        {QStringLiteral("SetUsbDeviceInfo"),
         QStringLiteral("%1:%2 [%3]").arg(u.vid, 0, 16).arg(u.pid, 0, 16).arg(u.usbLocation)},
        {QStringLiteral("SetCheckSumFilePath"), QStringLiteral("[%1]").arg(checkSumFilePath)},
        {QStringLiteral("SetCurrentFile"), QStringLiteral("[%1]").arg(currentFilePath)},
    };
}

// Writes the changed fields first and the entry after them, so a setter called before OpenComPort
// stands ahead of it, as in SetComNum 5, OpenComPort. Between two entries, changes appear in the
// order of Values(), not of the calls, and a field set twice shows only its last value. There is
// no lock on the timeline, so calls from the worker must not come through here.
void RecordingStationCtrl::Note(const QString& entry)
{
    const QList<QPair<QString, QString>> now = Values();
    for (int i = 0; i < now.size(); ++i) {
        if (now.at(i).second != lastValues.at(i).second) {
            timeline << now.at(i).first + QLatin1Char(' ') + now.at(i).second;
        }
    }
    lastValues = now;
    // An empty entry only collects pending changes; Timeline and ClearTimeline use it that way.
    if (!entry.isEmpty()) {
        timeline << entry;
    }
}

QStringList RecordingStationCtrl::Timeline()
{
    // Setters leave no line of their own, so changes made since the last entry have to be
    // collected before the list is returned.
    Note(QString());
    return timeline;
}

void RecordingStationCtrl::ClearTimeline()
{
    // Collecting before clearing moves the snapshot forward. Otherwise a change made before the
    // clear would turn up in the next timeline.
    Note(QString());
    timeline.clear();
}

int RecordingStationCtrl::SetComParams(int baud, int dataBits, int stopBits, int parity, int flowCtrl)
{
    // These parameters are not among the fields compared, so they are written out on each call,
    // even when they repeat the previous ones.
    Note(QStringLiteral("SetComParams %1 %2 %3 %4 %5").arg(baud).arg(dataBits).arg(stopBits).arg(parity).arg(flowCtrl));
    return BurnCtrl::SetComParams(baud, dataBits, stopBits, parity, flowCtrl);
}

void RecordingStationCtrl::BuildBurnCmdList(const QMap<int, BinFileInfo>& files)
{
    const QString entry = QStringLiteral("BuildBurnCmdList ") + FilesText(files);
    QMutexLocker lock(&workerLock);
    lastFiles = files;
    // A station may pass the list on through the worker or call this directly. The worker's calls
    // go into their own list, since Note is not protected against a second thread. No list is
    // built in either case; the files are only remembered.
    if (QThread::currentThread() != thread()) {
        workerCalls << entry;
        return;
    }
    // The lock covers lastFiles and workerCalls. Note touches neither, so it runs without it.
    lock.unlock();
    Note(entry);
}

void RecordingStationCtrl::SetBootMode(int mode)
{
    // The base runs first, so a compared field that it changes is listed ahead of this entry.
    BurnCtrl::SetBootMode(mode);
    Note(QStringLiteral("SetBootMode %1").arg(mode));
}

void RecordingStationCtrl::SetEraseMode(int mode)
{
    Note(QStringLiteral("SetEraseMode %1").arg(mode));
}

void RecordingStationCtrl::SetMultipleBurn(bool multiple)
{
    BurnCtrl::SetMultipleBurn(multiple);
    Note(QStringLiteral("SetMultipleBurn ") + Flag(multiple));
}

void RecordingStationCtrl::SetLoaderInfo(const QString& path, int address)
{
    // An address from 0x80000000 upwards is negative as an int; as an unsigned value it prints as
    // the address itself.
    Note(QStringLiteral("SetLoaderInfo [%1] %2").arg(path).arg(Hex(static_cast<uint32_t>(address))));
}

void RecordingStationCtrl::SetParameterSaveInfo(const QString& path, ulong value)
{
    Note(QStringLiteral("SetParameterSaveInfo [%1] %2").arg(path).arg(value));
}

bool RecordingStationCtrl::OpenComPort()
{
    Note(QStringLiteral("OpenComPort"));
    // No port is opened. The test decides the outcome through openResult, and a failure is
    // announced by the signal before the caller sees false.
    if (!openResult) {
        emit SignalOpenComFail();
    }
    return openResult;
}

void RecordingStationCtrl::SetCancelFlag(int flag)
{
    BurnCtrl::SetCancelFlag(flag);
    Note(QStringLiteral("SetCancelFlag %1").arg(flag));
}

void RecordingStationCtrl::CancelBurn()
{
    // Only noted, without calling the base, so a test sees the request but nothing is cancelled.
    Note(QStringLiteral("CancelBurn"));
}

void RecordingStationCtrl::RequestStop()
{
    BurnCtrl::RequestStop();
    Note(QStringLiteral("RequestStop"));
}

void RecordingStationCtrl::StartConnect()
{
    // Replaces the real connect: the controller counts as started at once and no device is
    // touched. The call is kept under the lock because the test thread reads the list meanwhile.
    started = true;
    QMutexLocker lock(&workerLock);
    workerCalls << QStringLiteral("StartConnect");
}

void RecordingStationCtrl::InitBurnCmd()
{
    QMutexLocker lock(&workerLock);
    workerCalls << QStringLiteral("InitBurnCmd");
}

bool RecordingStationCtrl::ParkEndedBoard()
{
    // Parking needs both a test that set holdsEndedBoard and a started controller; otherwise the
    // call is refused and leaves no entry.
    if (!holdsEndedBoard || !started) {
        return false;
    }
    parked = true;
    Note(QStringLiteral("ParkEndedBoard"));
    return true;
}

bool RecordingStationCtrl::ResumeParkedBoard()
{
    // exchange reads and clears the flag in one step, so of two resumes only the first returns
    // true and is noted.
    const bool resumed = parked.exchange(false);
    if (resumed) {
        Note(QStringLiteral("ResumeParkedBoard"));
    }
    return resumed;
}

void RecordingStationCtrl::ResetUIAndFSM()
{
    // Ends the run for the station's checks. A parked board is forgotten too, so a later
    // ResumeParkedBoard returns false.
    started = false;
    parked = false;
    QMutexLocker lock(&workerLock);
    workerCalls << QStringLiteral("ResetUIAndFSM");
}

QStringList RecordingStationCtrl::WorkerCalls() const
{
    // Returns a copy made under the lock, so the caller can search it while the worker goes on
    // adding.
    QMutexLocker lock(&workerLock);
    return workerCalls;
}

StationCreators::StationCreators()
{
    for (ControllerKind kind : {ControllerKind::Wifi, ControllerKind::Z9, ControllerKind::JLink, ControllerKind::ComDfu,
                                ControllerKind::Dfu, ControllerKind::Mcu, ControllerKind::Ulvo}) {
        // The creator keeps a pointer to this object, so it must not stay registered after the
        // object is gone; the destructor replaces each one.
        BurnCtrlFactory::RegisterCreator(kind, [this, kind](int chipType) {
            // Only the ComDfu kind gets the two stage controllers.
            auto* ctrl = new RecordingStationCtrl(chipType, kind == ControllerKind::ComDfu);
            // Kept so that a test can reach the controller its station received. The destructor
            // below does not delete these.
            made.append(ctrl);
            return ctrl;
        });
    }
}

StationCreators::~StationCreators()
{
    // Wifi is left out here because it gets a working creator back below, while the other kinds
    // are left with none.
    for (ControllerKind kind : {ControllerKind::Z9, ControllerKind::JLink, ControllerKind::ComDfu, ControllerKind::Dfu,
                                ControllerKind::Mcu, ControllerKind::Ulvo}) {
        BurnCtrlFactory::RegisterCreator(kind, nullptr);
    }
    BurnCtrlFactory::RegisterCreator(ControllerKind::Wifi, [](int chipType) { return new WifiBurnCtrl(chipType); });
}

void RecordStation(BurnDlg::MultipleBurnDlgForOne& station, RecordingStationCtrl& ctrl)
{
    QObject::connect(&station, &BurnDlg::MultipleBurnDlgForOne::SignalSendMsg, &ctrl,
                     [&ctrl](long id, WPARAM wParam, LPARAM lParam) {
                         // WPARAM is unsigned. Without the cast a result of -3 would be printed as
                         // a huge positive number and not as -3.
                         ctrl.Note(QStringLiteral("send %1 %2 %3").arg(id).arg(static_cast<qint64>(wParam)).arg(lParam));
                     },
                     Qt::DirectConnection);
    QObject::connect(&station, &BurnDlg::MultipleBurnDlgForOne::SignalUpdateList, &ctrl,
                     [&ctrl] { ctrl.Note(QStringLiteral("update list")); }, Qt::DirectConnection);
}

// The settings reach a controller only when the caller applies them. The image must hold at least
// 16 bytes and outlive its use, as only the pointer is handed over.
void FillStation(BurnDlg::MultipleBurnDlgForOne& station, int chipType, const QString& file, uint8_t* image)
{
    station.SetChipType(chipType);
    station.SetBootMode(1);
    station.SetAutoBurn(true);
    station.SetReopenCom(true);
    station.SetConnectInterval(7);
    station.SetBurnFilePath(file);
    station.SetBinFileMap({{0, wifitest::Image(file, QStringLiteral("a.bin"), 16)}});
    station.SetPassiveConnect(true);
    station.SetEraseMode(2);
    // Differs from the 115200 8 0 0 0 that some connect paths set, so a timeline shows which of
    // the two was used.
    station.SetComParams(921600, 8, 2, 3, 1);
    station.SetForceReadFlag(true);
    station.SetForceReadTime(13);
    station.SetResetAfterSuccess(true);
    station.SetYmodemPackageSize(4096);
    station.SetSwitchBaudRateAfterLoader(true);
    station.SetConfirmConnectSleepTimeout(111);
    station.SetConfirmConnectWaitTimeout(222);
    station.SetHideWaitingResult(true);
    // Still tells an applied value apart from the start value, which is -7.
    station.SetConnectTimeout(-1);
    station.SetTimerHandlerMode(true);
    station.SetIndependentBurn(true);
    station.SetUseMemoryImage(true);
    station.SetMemoryImage(MemoryImage{16, image});
    UsbDeviceInfo usb;
    // The location is left unset, so one that appears in a timeline was put there by the connect.
    usb.vid = 0x1234;
    usb.pid = 0x5678;
    station.SetUsbDeviceInfo(usb);
    station.SetMcuChipCode(0x30001);
    // COM9 is not the port the tests select, which shows whether a connect puts the combo's port
    // in its place.
    station.SetMcuConnectParam(McuConnectParam{QStringLiteral("COM9"), 115200, 0x30001, 1, 2, 3, 0, 4, 5});
    // Seven different texts, so that a mix-up of two fields shows. In the timeline they read
    // j,s,ij,is,t,e,ie.
    station.SetJtagTargetInfo(JtagTargetInfo{QStringLiteral("j"), QStringLiteral("s"), QStringLiteral("ij"),
                                             QStringLiteral("is"), QStringLiteral("t"), QStringLiteral("e"),
                                             QStringLiteral("ie")});
    station.SetMcuConnectType(0);
    station.SetChipIdAddrInfo(ChipIdAddrInfo{0x40000000, 4});
    station.SetMcuInfoStartAddress(0x0800F000);
    station.SetMainFlashInfo(MainAreaInfo{0x08000000, 512});
    station.SetSramAddrInfo(SramAddrInfo{0x20000000, 0x20004000});
    station.SetIsCheck(true);
    station.SetIsRun(true);
    station.SetLoaderInfo(QStringLiteral("loader.bin"), 0x20000000);
    station.SetParameterSaveInfo(QString(), 64);
}

}  // namespace stationtest
