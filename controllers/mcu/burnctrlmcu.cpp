// The MCU controller's object: construction and teardown, the setters, results, texts, pauses and the
// library's callbacks.
#include "controllers/mcu/burnctrlmcu.h"

#include "controllers/mcu/mcuheadless.h"
#include "controllers/mcu/mcuprogress.h"
#include "engine/library/burnlibrouter.h"
#include "engine/library/libtext.h"
#include "engine/messageids.h"
#include "foundation/common_constants.h"
#include "foundation/configure_dir.h"
#include "platform/appdir.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <cstring>

namespace EmbervoxSpace {

namespace {

// Ends a library text with a line break unless it has one; empty text stays empty instead of
// becoming a blank line.
QString Latin1Line(const char* text)
{
    QString line = QString::fromLatin1(text);
    if (!line.isEmpty() && !line.endsWith(QLatin1Char('\n'))) {
        line += NEW_LINE;
    }
    return line;
}

}  // namespace

BurnCtrlMcu::BurnCtrlMcu(int chipTypeValue, QObject* parent) : BurnCtrl(chipTypeValue, parent)
{
    independentBurn = true;
    // The timer does not exist yet: what is handed over is the address of the pointer, which is
    // still null.
    RegisterFamilyTimer(&stationTimer);
    qRegisterMetaType<QString>("QString");
    // The library's callbacks are the router's, shared with the other library families; the program
    // folder is not put in front of any search path (nothing is loaded from it on this system).
    BurnLibRouter::Instance().EnsureRegistered();
}

BurnCtrlMcu::~BurnCtrlMcu()
{
    // A library call blocked on the worker (an open waiting for the board, a long download) returns
    // before the worker is joined; the device is then closed here, and no callback reaches this
    // object once the router has forgotten it.
    destroying = true;
    CancelBurn();
    Shutdown();
    // Only a device that was really open lowers the count, so a controller that never connected
    // leaves it alone.
    if (device.Destroy()) {
        --OpenDevices();
    }
    BurnLibRouter::Instance().RemoveOwner(this);
    // The staging folder lies inside the scratch folder, so it goes first.
    stagingDir.reset();
    scratch.reset();
    portClaim.Release();
}

// One count for all controllers of the process. It is atomic because library callbacks read it on
// any thread.
std::atomic<int>& BurnCtrlMcu::OpenDevices()
{
    static std::atomic<int> count{0};
    return count;
}

int BurnCtrlMcu::OpenDeviceCount()
{
    return OpenDevices().load();
}

// ---- Setters (window thread) --------------------------------------------------------------------------

void BurnCtrlMcu::BuildBurnCmdList(const QMap<int, BinFileInfo>& files)
{
    QMutexLocker lock(&settingsMutex);
    fileMap = files;
}

void BurnCtrlMcu::BeginMcuBurnRecord()
{
    // Indexed by ConnectType, so the order must follow the enum. A type outside kUart to kCan
    // gives an empty link name instead of reading past the table.
    static const char* const kLinkNames[] = {"UART", "USB", "JTAG", "SWD", "SPI", "I2C", "CAN"};
    const bool named = mcuConnectType >= kUart && mcuConnectType <= kCan;
    const QString link = named ? QString::fromLatin1(kLinkNames[mcuConnectType]) : QString();
    // A serial link names its port; the others name the link (a probe, an adapter).
    BeginBurnRecord(mcuConnectType == kUart ? mcuTransferSettings.comName : link);
    QStringList names;
    for (const BinFileInfo& file : FileMap()) {
        names.append(file.fileName.isEmpty() ? QFileInfo(file.filePath).fileName() : file.fileName);
    }
    SetBurnRecordImages(names);
}

QMap<int, BinFileInfo> BurnCtrlMcu::FileMap() const
{
    // The mutex is not declared mutable, hence the cast in the const getters. The returned map is
    // a snapshot: a later BuildBurnCmdList does not change what a caller is iterating over.
    QMutexLocker lock(const_cast<QMutex*>(&settingsMutex));
    return fileMap;
}

void BurnCtrlMcu::SetLoaderInfo(const QString& path, int address)
{
    QMutexLocker lock(&settingsMutex);
    loaderPath = path;
    // Addresses from 0x80000000 up arrive as negative numbers; the cast restores them, so
    // -2147483648 becomes 0x80000000 again.
    loaderAddress = static_cast<uint32_t>(address);
}

void BurnCtrlMcu::SetTotalDigits(int bits)
{
    QMutexLocker lock(&settingsMutex);
    parameters.totalDigits = bits;
}

void BurnCtrlMcu::SetParamStartAddress(ulong address)
{
    QMutexLocker lock(&settingsMutex);
    // ulong has 64 bits on some platforms and 32 on others; the mask gives the same result on
    // both, such as 0x08000000 for 0x108000000.
    parameters.startAddress = static_cast<uint32_t>(address & 0xFFFFFFFFul);
}

void BurnCtrlMcu::SetProtectionPara(const ParameterInfo& info)
{
    QMutexLocker lock(&settingsMutex);
    parameters.protection = info;
}

void BurnCtrlMcu::SetChipModeName(const QString& name)
{
    QMutexLocker lock(&settingsMutex);
    parameters.chipModelName = name;
}

void BurnCtrlMcu::SetIsInfoPart(bool infoPart)
{
    QMutexLocker lock(&settingsMutex);
    parameters.isInfoPart = infoPart;
}

void BurnCtrlMcu::SetInfoArea(int area)
{
    QMutexLocker lock(&settingsMutex);
    parameters.infoArea = area;
}

void BurnCtrlMcu::SetParameterInfoList(const QList<ParameterInfo>& list, const QList<ParameterInfo>& unlockEntries,
                                       const QList<ParameterBuff>& buffers)
{
    // All three lists change under one lock, so a snapshot never pairs new parameters with old
    // buffers.
    QMutexLocker lock(&settingsMutex);
    parameters.parameters = list;
    parameters.unlockEntries = unlockEntries;
    parameters.buffers = buffers;
}

void BurnCtrlMcu::SetParameterSaveInfo(const QString& path, ulong eraseBase)
{
    QMutexLocker lock(&settingsMutex);
    parameters.savePath = path;
    // Kept outside `parameters`, so ParameterSnapshot() does not carry the erase base.
    eraseBaseNum = static_cast<int>(eraseBase);
}

void BurnCtrlMcu::SetIsParameterReset(bool reset)
{
    QMutexLocker lock(&settingsMutex);
    parameters.resetAfterWrite = reset;
}

void BurnCtrlMcu::SetExpectedChipIds(const QList<uint32_t>& ids)
{
    QMutexLocker lock(&settingsMutex);
    expectedChipIds = ids;
}

void BurnCtrlMcu::SetEraseAllRanges(const QList<AddrRange>& ranges)
{
    QMutexLocker lock(&settingsMutex);
    eraseAllRanges = ranges;
}

void BurnCtrlMcu::SetSourceImages(const QMap<int, BinFileInfo>& images)
{
    QMutexLocker lock(&settingsMutex);
    sourceImages = images;
}

QMap<int, BinFileInfo> BurnCtrlMcu::SourceImages(const QMap<int, BinFileInfo>& rows) const
{
    QMutexLocker lock(const_cast<QMutex*>(&settingsMutex));
    // Without source images the caller's own rows stand in for them, so the result can be used
    // without a test for empty.
    return sourceImages.isEmpty() ? rows : sourceImages;
}

QString BurnCtrlMcu::HeadlessError() const
{
    QMutexLocker lock(const_cast<QMutex*>(&settingsMutex));
    return headlessError;
}

// A job works on this copy from start to end, so a dialog that changes settings meanwhile affects
// the next job and not the running one.
BurnCtrlMcu::ParameterSettings BurnCtrlMcu::ParameterSnapshot() const
{
    QMutexLocker lock(const_cast<QMutex*>(&settingsMutex));
    return parameters;
}

void BurnCtrlMcu::InitBurnCmd()
{
    if (!IsCmdLine()) {
        return;
    }
    QString error;
    const bool ok = mcu::ConfigureHeadlessRun(*this, comNumber, baudRate, FileMap(), error);
    // Locked only after the call above: FileMap() takes the same non-recursive mutex, as would any
    // setter called on the controller passed in, and holding it there would deadlock. Success
    // clears an earlier error.
    QMutexLocker lock(&settingsMutex);
    headlessError = ok ? QString() : error;
}

// ---- Results, texts, pauses ---------------------------------------------------------------------------

void BurnCtrlMcu::SetResult(int code)
{
    // A held-back failure leaves no trace here: the result keeps its old value, and nothing is
    // logged, recorded or signalled.
    if (code == kResultFail && HoldsBackFailure()) {
        return;
    }
    result = code;
    WriteLogLine(SET_RESULT + QString::number(code));
    // Doing and waiting are stages of a board's turn, not its end; recording them would give one
    // board several records.
    if (code != kResultDoing && code != kResultWaiting && multipleBurn) {
        // The family's window keeps no burn record; a station records each board it ends.
        WriteBurnRecord(code);
    }
    // The signal carries an unsigned value: -16 travels as 4294967280 and has to be cast back to
    // int by whoever compares it with the result codes.
    EmitNotifyState(3, static_cast<uint>(code));
    ShowResult();
}

void BurnCtrlMcu::EndCommandLine()
{
    if (IsCmdLine()) {
        // The run ends: its files go now, whatever the program does before it exits.
        stagingDir.reset();
        if (scratch) {
            scratch->Remove();
        }
        portClaim.Release();
        // Posted last, so the files and the port are already let go when the exit message is
        // handled. A negative result wraps in the unsigned WPARAM and needs a signed cast on the
        // other side.
        PostSelf(MSG_EXIT_APP, static_cast<WPARAM>(static_cast<LPARAM>(result.load())), kExitAppTag);
    }
}

void BurnCtrlMcu::Log(const QString& text, const QColor& colour)
{
    emit SignalSetLog(text, false, colour);
    if (IsCmdLine()) {
        // The console copy loses one trailing line feed; the signal above keeps the text
        // unchanged.
        PrintMessage(text.endsWith(QLatin1Char('\n')) ? text.left(text.size() - 1) : text);
    }
}

void BurnCtrlMcu::Tip(const QString& title, const QString& text)
{
    emit SignalSetTips(title, text);
    if (IsCmdLine()) {
        PrintMessage(title + QStringLiteral(": ") + text);
    }
}

void BurnCtrlMcu::WriteStdout(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    // Piped output is buffered in blocks, so without the flush a program reading the progress
    // would get it late and in lumps.
    std::fflush(stdout);
}

bool BurnCtrlMcu::CancelRequested() const
{
    // Two flags, so that clearing the cancel flag alone cannot undo a teardown that has begun.
    return mcuCancelFlag || destroying;
}

bool BurnCtrlMcu::PauseMs(int ms)
{
    // A negative value is raised to 0, since QDeadlineTimer takes -1 as a deadline that never
    // expires. Measuring against a deadline also keeps slices that oversleep from adding up.
    QDeadlineTimer deadline(qMax(ms, 0));
    for (;;) {
        // Tested before the time left, so even a pause of 0 ms reports a cancel.
        if (CancelRequested()) {
            return false;
        }
        const qint64 left = deadline.remainingTime();
        if (left <= 0) {
            return true;
        }
        // Slices of at most 10 ms bound how long a cancel goes unseen; 25 ms is slept as roughly
        // 10, 10 and 5.
        if (!SleepSliced(static_cast<int>(qMin<qint64>(left, 10)))) {
            return false;
        }
    }
}

bool BurnCtrlMcu::Pause(const char* name, int defaultMs)
{
    return PauseMs(timeouts.FamilyDelay(QString::fromLatin1(name), defaultMs));
}

void BurnCtrlMcu::BeginJob()
{
    BurnLibRouter::Instance().EnsureRegistered();
    // The query is tied to the calling thread, so this has to run on the worker that will make the
    // library calls. The lambda holds `this`, which is why the destructor takes the owner out of
    // the router.
    BurnLibRouter::Instance().SetCancelQuery(this, QThread::currentThread(), [this] {
        // Read once, so that the test for 0 (no bound) and the comparison see the same value even
        // if it is changed in between.
        const qint64 probeDeadline = probeOpenDeadlineMs.load();
        return CancelRequested() ||
               (probeDeadline > 0 && QDeadlineTimer::current(Qt::PreciseTimer).deadline() >= probeDeadline);
    });
}

void BurnCtrlMcu::CancelBurn()
{
    // The flag is set before the library is told: a call that returns because of the cancel then
    // finds it set, and the job does not go on to its next step.
    mcuCancelFlag = true;
    device.Cancel();
}

bool BurnCtrlMcu::LibraryPath(const QString& path, QByteArray& bytes)
{
    QString error;
    if (path.isEmpty()) {
        Log(tr("No file is given.\n"), Qt::red);
        return false;
    }
    if (!library::ToLibraryPath(path, bytes, error)) {
        Log(error + NEW_LINE, Qt::red);
        return false;
    }
    return true;
}

int BurnCtrlMcu::ReadFileBytes(const QString& path, QByteArray& out)
{
    // Asked separately because a failed open alone would not tell a missing file from an
    // unreadable one. A folder's path passes this test and ends as 4. On either code `out` is left
    // untouched.
    if (!QFileInfo::exists(path)) {
        return 8;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return 4;
    }
    out = file.readAll();
    return 0;
}

bool BurnCtrlMcu::ReportFileReadError(int code, const QString& path)
{
    if (code == 8) {
        Log(tr("The %1 file does not exist. Please check the file path.").arg(path), Qt::red);
        return false;
    }
    if (code == 4) {
        Log(tr("Failed to read %1.").arg(path) +
                tr(" Check whether you have the read permission on the file or whether the file is open.\n"),
            Qt::red);
        return false;
    }
    // Any code other than 8 and 4 counts as read, so a new error code in ReadFileBytes needs its
    // own branch here.
    return true;
}

void BurnCtrlMcu::SetUserCopy(const QString& file, const QString& userPath)
{
    QMutexLocker lock(&settingsMutex);
    userCopies.append({file, userPath});
}

QString BurnCtrlMcu::ScratchFile(const QString& baseName)
{
    const QString place = platform::JoinPath(GetConfigureDir(), QStringLiteral("config_mcu/temp"));
    // The configuration folder is looked up on each call; if it has moved, the old scratch folder
    // is replaced, and the staging folder inside it is dropped first.
    if (!scratch || scratch->Place() != QDir::cleanPath(place)) {
        stagingDir.reset();
        scratch = std::make_unique<RunScratch>(place);
    }
    QString reason;
    if (!scratch->Create(&reason)) {
        Log(reason + NEW_LINE, Qt::red);
        // Already reported; callers have to test for the empty path before using it.
        return QString();
    }
    return scratch->FilePath(baseName);
}

// ---- Library callbacks (any thread) -------------------------------------------------------------------

void BurnCtrlMcu::OnBurnLibLog(const char* info, const char* debug)
{
    // Both texts have to be "#"; a line with only one of them still goes on. strcmp needs both
    // pointers to be non-null.
    if (std::strcmp(info, "#") == 0 && std::strcmp(debug, "#") == 0) {
        return;  // the library's keep-alive lines
    }
    // The library's texts name no device of their own: with two MCU devices open they could belong
    // to either, so they are shown only while one is.
    if (OpenDevices().load() != 1) {
        return;
    }
    PrintMessage(Latin1Line(info));
    PrintMessage(Latin1Line(debug));
}

void BurnCtrlMcu::OnBurnLibProgress(int percent)
{
    // Keeps the highest value seen, so a lower percentage that follows does not take it back.
    if (percent > downloadPercent) {
        downloadPercent = percent;
    }
    ProgressState state;
    {
        QMutexLocker lock(&progressMutex);
        // The state is copied so that the station's calculation below runs without the lock and
        // does not hold up the worker.
        state = progress;
        if (!state.station) {
            const bool changed = progress.lastPercent != percent;
            progress.lastPercent = percent;
            // Unlocked before the signal: a slot connected directly runs inside the emit and must
            // not find progressMutex held.
            lock.unlock();
            EmitSetProgressValue(percent);
            // The signal goes out on each callback, the console line only on a change: 10, 10, 11
            // prints two lines.
            if (state.cmdLine && changed) {
                WriteStdout(QStringLiteral("[%1%]\n").arg(percent));
            }
            return;
        }
    }
    mcu::StationProgressInput in;
    in.percent = percent;
    in.fileCounter = fileCounter.load();
    in.verify = state.verify;
    in.listHasLoader = state.listHasLoader;
    in.loaderChip = state.loaderChip;
    in.sizes = state.sizes;
    const std::optional<double> value = mcu::StationProgress(in);
    // Without a value nothing is shown, and fileCounter does not advance either.
    if (!value) {
        return;
    }
    if (!state.listHasLoader && state.loaderChip) {
        qDebug().noquote() << QStringLiteral("pro:") << *value;
    }
    // A full download ends one file. The counter moves only after the value was worked out, so
    // this 100 still counts for the file that ended and the next callback for the one after it.
    if (percent == 100) {
        ++fileCounter;
    }
    EmitSetProgressValue(mcu::ToStationScale(*value));
}

}  // namespace EmbervoxSpace
