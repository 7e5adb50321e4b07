#include "controllers/seriallib/burnctrlz9.h"

#include "controllers/seriallib/z9images.h"
#include "engine/library/burnlibrouter.h"
#include "engine/library/imagestaging.h"
#include "engine/library/libtext.h"
#include "engine/messageids.h"
#include "foundation/common_constants.h"
#include "foundation/globalhelpers.h"
#include "platform/appdir.h"
#include "platform/burnlibbound.h"

#include <QDebug>
#include <QDir>
#include <QMutexLocker>

#include <cstdio>
#include <cstring>

namespace BurnCtrlZ9Class {

namespace {
constexpr int kPreLoaderSpecKey = -1;
constexpr int kDefaultConnectTimeoutMs = 30000;
}  // namespace

BurnCtrlZ9::BurnCtrlZ9(int chipType, QObject* parent) : BurnCtrl(chipType, parent)
{
    resetAfterSuccess = true;
    started = false;
    independentBurn = true;
    connectTimeoutMs = kDefaultConnectTimeoutMs;
    RegisterFamilyTimer(&stationTimer);
    BurnLibRouter::Instance().EnsureRegistered();
}

BurnCtrlZ9::~BurnCtrlZ9()
{
    // A call blocked in the library (a handshake without limit) must return before the worker is
    // joined; then nothing of this controller may be reached by a late callback.
    cancelFlag = 1;
    CancelBurn();
    Shutdown();
    DestroyDevice();
    BurnLibRouter::Instance().RemoveOwner(this);
    scratch.reset();
    portClaim.Release();
}

QString BurnCtrlZ9::WorkFolder() const
{
    return scratch ? scratch->Path() : QString();
}

RunScratch& BurnCtrlZ9::Scratch()
{
    const QString place = platform::JoinPath(platform::ApplicationDir(), QStringLiteral("tempFile_%1").arg(comNumber));
    if (!scratch || scratch->Place() != QDir::cleanPath(place)) {
        scratch = std::make_unique<RunScratch>(place, true);  // the folder of another port goes with its object
    }
    return *scratch;
}

bool BurnCtrlZ9::ClaimPort()
{
    QString refusal;
    if (portClaim.Claim(COM + QString::number(comNumber), &refusal)) {
        return true;
    }
    if (multipleBurn) {
        emit SignalInsertPlainText(refusal + NEW_LINE);  // a station's own lines are not shown otherwise
    } else {
        PrintMessage(refusal + NEW_LINE);
    }
    qWarning().noquote() << refusal;
    return false;
}

void BurnCtrlZ9::ReleasePortAfterJob()
{
    if (!IsStation()) {
        portClaim.Release();
    }
}

// ---- Options and small overrides ----------------------------------------------------------------------

void BurnCtrlZ9::BuildBurnCmdList(const QMap<int, BinFileInfo>& files)
{
    // Only kept here: the copies are made on the worker when a job starts, so a large package never
    // blocks the window and a run that is ending cannot remove the copies of the next.
    QMutexLocker lock(&listMutex);
    libBinFileMap = files;
}

BurnListRule BurnCtrlZ9::GetBurnListRule() const
{
    BurnListRule rule;
    rule.plan = PlanEachImage(z9::FlashWorkOf);
    rule.writtenTypes = QStringLiteral("18, 20, 22, 26, 100, 101 or 103 from a package");
    return rule;
}

void BurnCtrlZ9::InitBurnCmd()
{
    BuildBurnCmdList(LastList());
}

QMap<int, BinFileInfo> BurnCtrlZ9::LastList() const
{
    QMutexLocker lock(&listMutex);
    return libBinFileMap;
}

void BurnCtrlZ9::CancelBurn()
{
    device.Cancel();
}

void BurnCtrlZ9::SetResult(int code)
{
    QMutexLocker lock(&resultMutex);
    if (code == -3 && !allowWaitingResult && result != -2) {
        return;  // a station's wait does not replace the result of the board before
    }
    const int previous = result;
    result = code;
    allowWaitingResult = false;
    WriteLogLine(SET_RESULT + QString::number(code));
    if (code == -2 && previous != -2) {
        BeginBurnRecord();  // the board answered: its burn starts now
    } else if (code != -2 && code != -3 && multipleBurn) {
        // The family's window keeps no burn record; a station records each board it ends.
        WriteBurnRecord(code);
    }
    emit SignalNotifyState(3, static_cast<uint>(code));
    if (independentBurn) {
        ShowResult();
    }
}

void BurnCtrlZ9::ReportBoardLeft()
{
    // The station's wait is taken once the board it ended has gone, whatever that board's result was.
    allowWaitingResult = true;
    BurnCtrl::ReportBoardLeft();
}

void BurnCtrlZ9::PrintMessage(const QString& text)
{
    if (!multipleBurn) {
        emit SignalInsertPlainText(text);
    }
}

void BurnCtrlZ9::ResetUIAndFSM()
{
    KillAllTimer();
    StopStationTimer();
    EmitSetProgressValue(0);
    portClaim.Release();  // a station stopped, a window reset: the port is free for other runs
}

bool BurnCtrlZ9::OpenComPort()
{
    return true;  // the library opens the port itself
}

bool BurnCtrlZ9::IsBusy()
{
    return busy || started;
}

void BurnCtrlZ9::SlotSetResult(WPARAM) {}

// ---- Shared steps ------------------------------------------------------------------------------------

BurnCtrlZ9::Prepared BurnCtrlZ9::PrepareImages(QString& reason)
{
    const QMap<int, BinFileInfo> list = LastList();
    binFileMap.clear();
    specs.clear();
    if (useMemoryImage && !list.isEmpty()) {
        // The library reads files; the decrypted firmware must never be written to disk for it.
        reason = tr("This package is encrypted. The burn library takes images as files, and decrypted "
                    "firmware is never written to disk: burn the plain package instead.\n");
        PrintMessage(reason);
        return Prepared::Failed;
    }
    if (QString why; !Scratch().Create(&why)) {
        reason = tr("Failed to create folder.\n") + why + NEW_LINE;
        PrintMessage(reason);
        return Prepared::Failed;
    }
    const ImageStaging staging(Scratch().Path());
    switch (staging.Stage(list, &cancelFlag, binFileMap, reason)) {
    case ImageStaging::Outcome::Cancelled:
        return Prepared::Cancelled;
    case ImageStaging::Outcome::Failed:
        PrintMessage(reason + NEW_LINE);
        return Prepared::Failed;
    case ImageStaging::Outcome::Done:
        break;
    }
    return Prepared::Ready;
}

bool BurnCtrlZ9::EncodeSpecs(QString& error)
{
    // Reading a position that has no entry makes it a skipped entry, so gaps are walked too.
    for (int i = 0; i < binFileMap.size(); ++i) {
        const BinFileInfo image = binFileMap[i];
        QStringList fields;
        switch (z9::RoleOf(image.fileType)) {
        case z9::ImageRole::Loader: fields = z9::LoaderSpecFields(image, binFileMap); break;
        case z9::ImageRole::Flash: fields = z9::FlashSpecFields(chipType, image); break;
        default: continue;
        }
        QByteArray spec;
        if (!library::BuildLibrarySpec(fields, spec, error)) {
            return false;
        }
        specs.insert(i, spec);
    }
    const int preLoader = z9::FirstOfType(binFileMap, 28);
    if (preLoader >= 0) {
        QByteArray spec;
        if (!library::BuildLibrarySpec(z9::PreLoaderSpecFields(binFileMap.value(preLoader)), spec, error)) {
            return false;
        }
        specs.insert(kPreLoaderSpecKey, spec);
    }
    return true;
}

bool BurnCtrlZ9::PortHeldByLibrary() const
{
    return platform::BurnPortHeld(COM + QString::number(comNumber));
}

platform::BurnHandle BurnCtrlZ9::OpenDevice(int baud)
{
    BurnLibRouter::Instance().EnsureRegistered();
    platform::IBurnLibrary& lib = platform::BurnLibrary();
    lib.SetChipType(kLibChipCode);
    const QByteArray port = (COM + QString::number(comNumber)).toLatin1();
    return lib.OpenSerialPort(port.constData(), baud, ToLibStopBits(stopBits), ToLibParity(parity));
}

void BurnCtrlZ9::AttachDevice(platform::BurnHandle handle, int mode)
{
    {
        QMutexLocker lock(&stateMutex);
        progress.mode = mode;
        progress.startTextShown = false;
        progress.lastValue = 0;
    }
    BurnLibRouter::Handlers handlers;
    handlers.log = [this](const char* info, const char* debug) { OnBurnLibLog(info, debug); };
    handlers.progress = [this](int percent) { OnBurnLibProgress(percent); };
    device.Attach(handle, std::move(handlers));
}

void BurnCtrlZ9::DestroyDevice()
{
    device.Destroy();
}

platform::BurnHandle BurnCtrlZ9::Device()
{
    return device.Get();
}

void BurnCtrlZ9::RemoveWorkFolder()
{
    if (scratch) {
        scratch->Remove();
    }
}

void BurnCtrlZ9::Finish(int code)
{
    ReleasePortAfterJob();
    SetResult(code);
    if (IsCmdLine()) {
        qDebug().noquote() << QStringLiteral("isOneTimeBurn: %1").arg(cmdLineMode);
        PostSelf(MSG_EXIT_APP, static_cast<WPARAM>(static_cast<LPARAM>(result.load())), kExitAppTag);
    }
}

void BurnCtrlZ9::PrintSeparated(const QString& text)
{
    if (IsCmdLine()) {
        // The command line closes every run with its one outcome block: a second block would contradict
        // or repeat it, so the job's own outcome is a plain line before it.
        PrintMessage(text);
        return;
    }
    PrintMessage(SEPARATOR_LINE + NEW_LINE);
    PrintMessage(text);
    PrintMessage(SEPARATOR_LINE + NEW_LINE);
}

void BurnCtrlZ9::SetImage(const QString& name, qint64 size)
{
    QMutexLocker lock(&stateMutex);
    progress.name = name;
    progress.imageSize = size;
    progress.imagePercent = 0;
}

void BurnCtrlZ9::AddBytesDone(qint64 size)
{
    QMutexLocker lock(&stateMutex);
    progress.bytesDone += size;
}

void BurnCtrlZ9::ClearStartText()
{
    QMutexLocker lock(&stateMutex);
    progress.startTextShown = false;
}

void BurnCtrlZ9::WriteStdout(const QString& text) const
{
    // Progress lines are the command line's; a window shows its bar and keeps standard output quiet.
    if (!IsCmdLine()) {
        return;
    }
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

// ---- Library callbacks (any thread) ------------------------------------------------------------------

void BurnCtrlZ9::OnBurnLibLog(const char* info, const char* debug)
{
    if (std::strcmp(info, "#") == 0 || std::strcmp(debug, "#") == 0) {
        return;  // the library's keep-alive lines
    }
    {
        QMutexLocker lock(&stateMutex);
        if (progress.mode == kProbeMode) {
            return;  // a station watching its board: a probe that finds none is no news
        }
    }
    PrintMessage(QString::fromLatin1(info) + NEW_LINE);
    qDebug().noquote() << QStringLiteral("SetTextEditReceivePrint") << QStringLiteral("Info: ") + QString::fromLatin1(info)
                       << QStringLiteral(" com%1").arg(comNumber);
    qDebug().noquote() << QStringLiteral("SetTextEditReceivePrint") << QStringLiteral("Debug: ") + QString::fromLatin1(debug)
                       << QStringLiteral(" com%1").arg(comNumber);
}

void BurnCtrlZ9::OnBurnLibProgress(int percent)
{
    const double share = qBound(0, percent, 100) / 100.0;
    ProgressState state;
    bool first = false;
    double value = 0;
    {
        QMutexLocker lock(&stateMutex);
        state = progress;
        first = !progress.startTextShown;
        progress.startTextShown = true;
        // Over the whole run; a run whose images are all empty reports the call's own share.
        value = state.totalSize > 0
                    ? (state.imageSize * share + state.bytesDone) / static_cast<double>(state.totalSize) * kProgressMax
                    : share * kProgressMax;
        value = qBound(progress.lastValue, value, static_cast<double>(kProgressMax));
        if (state.mode == kBurnMode) {
            progress.lastValue = value;
            progress.imagePercent = qMax(progress.imagePercent, percent);
        }
    }
    if (state.mode == kProbeMode) {
        return;
    }
    if (state.mode == kExportMode || state.mode == kEraseMode) {
        const int value = static_cast<int>(share * kProgressMax);
        EmitSetProgressValue(value);
        if (state.mode == kEraseMode) {
            if (first) {
                PrintMessage(tr("SSB burning ...\n"));
            }
            return;
        }
        WriteStdout(QStringLiteral("[%1%]\n").arg(static_cast<double>(value) / kProgressMax * 100.0, 0, 'f', 2));
        if (first) {
            PrintMessage(tr("Export started.\n"));
        }
        return;
    }
    if (first) {
        PrintMessage(tr("Start burning ") + state.name + tr(".") + NEW_LINE);
        if (result != -2) {
            SetResult(-2);  // once per board: a station's tile and counts take one Doing
        }
    }
    WriteStdout(QStringLiteral("[%1%]\n").arg(value / kProgressMax * 100.0, 0, 'f', 2));
    EmitSetProgressValue(static_cast<int>(value));
}

}  // namespace BurnCtrlZ9Class
