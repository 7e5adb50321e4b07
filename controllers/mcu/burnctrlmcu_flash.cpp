// Flash access: reading a range into a file, erasing a range, and the export and erase messages.
#include "controllers/mcu/burnctrlmcu.h"

#include "controllers/mcu/mcuaddress.h"
#include "controllers/mcu/mcucommands.h"
#include "controllers/mcu/mcuerase.h"
#include "controllers/mcu/mcuimagesend.h"
#include "engine/readbacktarget.h"
#include "foundation/common_constants.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

#include <memory>

namespace EmbervoxSpace {

namespace {

// Moves flash contents from the chip into a file and clears flash, over a debugger link or the
// boot ROM. SlotExport checks and opens its target, connects if a command-line run has no device
// yet, then lets ReadFlashRange fill a file that is committed only when complete. SlotEraseMemory
// and EraseAll both go through McuEraseRange, which rounds the length and picks the library call
// by chip and link. The erase base and the erase ranges are copied under settingsMutex, so the
// lock is not held during device calls.
QString CleanAbsolute(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// Existing files are compared by canonical path, so a symbolic link and its destination count as
// one file. A missing file has no canonical path, so if either is missing the cleaned absolute
// paths are compared as text.
bool SameFile(const QString& a, const QString& b)
{
    if (a.isEmpty() || b.isEmpty()) {
        return false;
    }
    const QFileInfo fa(a);
    const QFileInfo fb(b);
    if (fa.exists() && fb.exists()) {
        return fa.canonicalFilePath() == fb.canonicalFilePath();
    }
    return CleanAbsolute(a) == CleanAbsolute(b);
}

}  // namespace

// Zero means failure, whether the path could not be converted or the library refused. SlotExport
// and the parameter readers also compare the size of the result with the length they asked for.
int BurnCtrlMcu::ReadFlashRange(uint32_t address, uint32_t length, const QString& path)
{
    QByteArray libPath;
    if (!LibraryPath(path, libPath)) {
        return 0;
    }
    platform::IBurnLibrary& lib = platform::BurnLibrary();
    if (ConnectTypeIsDebugger()) {
        // The debugger call takes an area and an offset, not an absolute address, so the address
        // is split first.
        const mcu::FlashLocation at =
            mcu::DebuggerReadLocation(address, mcuInfoStartAddress, mainFlashInfo.startAddress);
        return lib.ReadFlashToFile(Device(), at.area, libPath.constData(), at.offset, length);
    }
    return lib.UploadFile(Device(), address, length, libPath.constData());
}

// True means the whole span was erased. Only a missing device and a length below 1 show a tip;
// other failures return false silently, so the caller has to report them.
bool BurnCtrlMcu::McuEraseRange(uint32_t start, qint64 length)
{
    const platform::BurnHandle handle = Device();
    if (handle == nullptr) {
        Tip(texts.assertText, tr("Please connect the device first."));
        return false;
    }
    // The length is signed so that a reversed range is caught here: an end 0x100 below its start
    // arrives from EraseAll as -256.
    if (length < 1) {
        Tip(texts.assertText, tr("Erase length less than 1."));
        return false;
    }
    int base = 1;
    {
        QMutexLocker lock(&settingsMutex);
        if (eraseBaseNum == 0) {
            eraseBaseNum = 1;
        }
        base = eraseBaseNum;
    }
    const qint64 rounded = mcu::RoundedEraseLength(length, base);
    // This has to come before the casts below, where -1 would turn into a length of 4294967295.
    if (rounded < 0) {
        return false;
    }
    platform::IBurnLibrary& lib = platform::BurnLibrary();
    if (mcuChipCode == kAllInOneChip) {
        // This chip erases its whole main area; the library takes no start address.
        return lib.EraseAllFlash(handle, nullptr, static_cast<uint32_t>(rounded)) != 0;
    }
    if (ConnectTypeIsDebugger()) {
        return lib.EraseFlash(handle, start, static_cast<uint32_t>(rounded)) != 0;
    }
    // The boot ROM erases the span the burn-list check counts for an image (mcuimagesend.h).
    mcu::EraseSpan span;
    // The span is built from the unrounded length and the base; the rounded value serves only the
    // two library calls above.
    if (!mcu::HostEraseSpan(start, length, base, span)) {
        return false;
    }
    const QList<mcu::EraseStep> steps = mcu::EraseSteps(span.start, span.length);
    // With no steps the loop would be skipped and an erase that did nothing would be reported as
    // done.
    if (steps.isEmpty()) {
        return false;
    }
    for (const mcu::EraseStep& step : steps) {
        const QByteArray command = mcu::EraseCommand(step.address, step.length);
        // The first refused step ends the erase, and the steps before it stay erased.
        if (lib.SendCmd(handle, reinterpret_cast<const uint8_t*>(command.constData()), command.size(), nullptr, 0,
                        mcu::kCommandTimeoutMs) == 0) {
            return false;
        }
    }
    return true;
}

bool BurnCtrlMcu::ExportTargetAllowed(const QString& target, QString& reason)
{
    if (target.trimmed().isEmpty()) {
        reason = tr("No file is given for the read-back.\n");
        return false;
    }
    if (QFileInfo(target).isDir()) {
        reason = tr("%1 is a folder. Please choose a file for the read-back.\n").arg(target);
        return false;
    }
    // The checksum file and each file in the burn list are inputs, which a read-back to the same
    // path would overwrite.
    QStringList inputs{checkSumFilePath};
    for (const BinFileInfo& info : FileMap()) {
        inputs.append(info.filePath);
    }
    for (const QString& input : qAsConst(inputs)) {
        if (SameFile(target, input)) {
            reason = tr("%1 is a file to burn and cannot take the read-back. Please choose another file.\n").arg(target);
            return false;
        }
    }
    return true;
}

void BurnCtrlMcu::SlotExport(WPARAM request)
{
    // The message carries a raw pointer that this slot owns from here, so it is freed on every
    // return.
    std::unique_ptr<McuRangeRequest> range(reinterpret_cast<McuRangeRequest*>(static_cast<quintptr>(request)));
    BeginJob();
    {
        QMutexLocker lock(&progressMutex);
        progress = ProgressState();
        progress.cmdLine = IsCmdLine();
    }
    // Each failure path calls this once and returns. Empty text skips the log but still emits the
    // signal, and only a command-line run closes the device and ends.
    auto fail = [this](const QString& text) {
        if (!text.isEmpty()) {
            Log(text, Qt::red);
        }
        emit SignalExportfail();
        if (IsCmdLine()) {
            CloseDevice(false);
            SetResult(kResultFail);
            EndCommandLine();
        }
    };
    if (!range) {
        fail(tr("Read failed.\n"));
        return;
    }
    Log(tr("Start reading.\n"), Qt::black);
    // The target is judged and opened before the board is asked for anything: a read-only file or a
    // device this user may not write is refused with its reason.
    QString reason;
    if (!ExportTargetAllowed(range->text, reason)) {
        fail(reason);
        return;
    }
    ReadBackTarget target;
    if (!target.OpenForLibrary(range->text)) {
        fail(target.ErrorString() + NEW_LINE);
        return;
    }
    if (Device() == nullptr) {
        if (!IsCmdLine()) {
            fail(tr("Please connect the device first.\n"));
            return;
        }
        // The command line connects for its one job.
        started = true;
        mcuCancelFlag = false;
        if (!HeadlessError().isEmpty()) {
            fail(HeadlessError() + NEW_LINE);
            return;
        }
        if (!Connect()) {
            fail(QString());
            return;
        }
    }
    // The flag is kept because it decides twice: the loader is burnt before the read, and the chip
    // is reset and its link closed after it.
    const bool loaderChip = IsLoaderChip(mcuChipCode) && !ConnectTypeIsDebugger();
    if (loaderChip) {
        if (!BurnConfiguredLoader()) {
            fail(tr("Failed to upgrade the loader.\n"));
            return;
        }
    }
    // The library reads into a file of the target's: it takes the target's place (or is written into a
    // device) only once it is complete, so a failed read leaves an earlier file as it was.
    const QString part = target.LibraryFile();
    // A nonzero return is not enough: if 4096 bytes were asked for and the file holds 4000, the
    // read is discarded as failed.
    if (ReadFlashRange(range->address, range->length, part) == 0 ||
        QFileInfo(part).size() != static_cast<qint64>(range->length)) {
        target.Discard();
        fail(tr("Read failed.\n"));
        return;
    }
    if (!target.Commit()) {
        fail(texts.failedToWriteFile.arg(range->text) + NEW_LINE + target.ErrorString() + NEW_LINE);
        return;
    }
    if (loaderChip) {
        SendResetCommand();
        CloseDevice(false);
    }
    Log(tr("Read successfully.\n"), Qt::green);
    emit SignalExportSuccess();
    if (IsCmdLine()) {
        CloseDevice(false);
        SetResult(kResultPass);
        EndCommandLine();
    }
}

void BurnCtrlMcu::SlotEraseMemory(WPARAM request)
{
    std::unique_ptr<McuRangeRequest> range(reinterpret_cast<McuRangeRequest*>(static_cast<quintptr>(request)));
    BeginJob();
    if (!range) {
        return;
    }
    // The values are copied so that the request can be freed before the erase starts.
    const uint32_t address = range->address;
    const uint32_t length = range->length;
    range.reset();
    Log(tr("Start erase %1 %2.\n").arg(QString::number(address, 16), QString::number(length, 16)), Qt::black);
    if (McuEraseRange(address, length)) {
        Log(tr("Erase successfully.\n"), Qt::green);
    } else {
        Log(tr("Erase failed.\n"), Qt::red);
    }
}

void BurnCtrlMcu::EraseAll()
{
    BeginJob();
    // Every path out of EraseAll goes through here once, so one run gives one log line, one signal
    // and, on the command line, one result.
    auto end = [this](bool ok) {
        Log(ok ? tr("Erase successfully.\n") : tr("Erase failed.\n"), ok ? Qt::green : Qt::red);
        if (ok) {
            emit SignalEraseSuccess();
        } else {
            emit SignalEraseFail();
        }
        if (IsCmdLine()) {
            CloseDevice(false);
            SetResult(ok ? kResultPass : kResultFail);
            EndCommandLine();
        }
    };
    if (Device() == nullptr && IsCmdLine()) {
        started = true;
        mcuCancelFlag = false;
        if (!HeadlessError().isEmpty()) {
            Log(HeadlessError() + NEW_LINE, Qt::red);
            end(false);
            return;
        }
        if (!Connect()) {
            end(false);
            return;
        }
    }
    QList<AddrRange> ranges;
    {
        QMutexLocker lock(&settingsMutex);
        ranges = eraseAllRanges;
    }
    if (ranges.isEmpty()) {
        // With no ranges set, all of main flash is taken: start 0x08000000 and 512 KiB give the
        // end 0x08080000. The sum is 64-bit and capped, since 0xFFF00000 plus 1024 KiB would wrap
        // to 0 in 32 bits.
        const qint64 mainEnd = static_cast<qint64>(mainFlashInfo.startAddress) + qint64(mainFlashInfo.sizeKiB) * 1024;
        ranges.append({mainFlashInfo.startAddress, static_cast<uint32_t>(qMin<qint64>(mainEnd, 0xFFFFFFFFll))});
    }
    // The protect areas were cut out already: each remaining piece is erased on its own.
    bool ok = true;
    for (const AddrRange& range : qAsConst(ranges)) {
        // The end is exclusive, so the length is the plain difference.
        const qint64 length = static_cast<qint64>(range.end) - range.start;
        Log(tr("Start erase %1 %2.\n").arg(QString::number(range.start, 16), QString::number(length, 16)), Qt::black);
        if (!McuEraseRange(range.start, length)) {
            ok = false;
            break;
        }
    }
    end(ok);
}

}  // namespace EmbervoxSpace
