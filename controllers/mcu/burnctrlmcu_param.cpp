// The parameter and info areas: reading an area for the dialog (1319), lifting protection and writing
// a packed area (1320).
#include "controllers/mcu/burnctrlmcu.h"

#include "controllers/mcu/mcucommands.h"
#include "controllers/mcu/mcudelays.h"
#include "controllers/mcu/mcuparampacker.h"
#include "engine/messageids.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

#include <memory>

namespace EmbervoxSpace {

namespace {

// Reads parameter bytes from the chip for the dialog and writes packed ones back. Reading goes
// through a scratch file that ReadFlashRange fills; its bytes are loaded, checked for size and
// handed on by a signal. Writing works from one settings snapshot in a fixed order: unprotect,
// pack and save, program the chip, compare on the rollback chip, then reset if asked. A step that
// returns false ends the job, so success is logged only after the last one.
bool SamePath(const QString& a, const QString& b)
{
    // An empty path matches nothing here; WriteParameterArea refuses an empty save path on its
    // own.
    if (a.isEmpty() || b.isEmpty()) {
        return false;
    }
    const QFileInfo fa(a);
    const QFileInfo fb(b);
    if (fa.exists() && fb.exists()) {
        return fa.canonicalFilePath() == fb.canonicalFilePath();
    }
    return QDir::cleanPath(fa.absoluteFilePath()) == QDir::cleanPath(fb.absoluteFilePath());
}

}  // namespace

// ---- Reading (1319) ------------------------------------------------------------------------------------

void BurnCtrlMcu::SlotGetParameter(WPARAM request, LPARAM tag)
{
    // The slot owns the request from here, so the early returns below free it too.
    std::unique_ptr<McuRangeRequest> range(reinterpret_cast<McuRangeRequest*>(static_cast<quintptr>(request)));
    BeginJob();
    if (IsLoaderChip(mcuChipCode) && !ConnectTypeIsDebugger()) {
        return;  // these chips' boot ROM reads no parameter area
    }
    if (Device() == nullptr) {
        Log(tr("Please connect the device first.\n"), Qt::red);
        Log(tr("Get parameter failed.\n"), Qt::red);
        return;
    }
    // A zero tag or a missing request reads the main area at the snapshot's address. Otherwise the
    // request gives the address, the area name and a length that counts bits, not bytes as in an
    // export.
    if (!range || tag == 0) {
        ReadMainParameters(ParameterSnapshot());
    } else {
        ReadInfoAreaParameters(range->address, range->text, range->length);
    }
}

void BurnCtrlMcu::ReadMainParameters(const ParameterSettings& p)
{
    const int size = McuParamArea::ImageSize(p.totalDigits);
    const QString path = ScratchFile(QStringLiteral("uploadFileTemp.bin"));
    // Without this, a file left by an earlier read could pass the size check below.
    QFile::remove(path);
    QByteArray bytes;
    // The order matters: the size is tested before its cast to unsigned, and the file is loaded
    // only after the chip was read. A file of another size counts as a failed read.
    if (size <= 0 || ReadFlashRange(p.startAddress, static_cast<uint32_t>(size), path) == 0 ||
        !ReportFileReadError(ReadFileBytes(path, bytes), path) || bytes.size() != size) {
        Log(tr("Get parameter failed.\n"), Qt::red);
        return;
    }
    emit SignalSetParameterInfoList(bytes);
}

void BurnCtrlMcu::ReadInfoAreaParameters(uint32_t address, const QString& area, uint32_t bits)
{
    // A bit count above INT32_MAX, such as 0x80000000, would turn negative as an int, so it is
    // capped first.
    const int size = McuParamArea::ImageSize(static_cast<int>(qMin<uint32_t>(bits, INT32_MAX)));
    // A failed read hands the dialog nothing, never the bytes of an earlier read.
    const QString path = ScratchFile(QStringLiteral("Readback.bin"));
    QFile::remove(path);
    QByteArray bytes;
    if (size <= 0 || ReadFlashRange(address, static_cast<uint32_t>(size), path) == 0 ||
        !ReportFileReadError(ReadFileBytes(path, bytes), path) || bytes.size() != size) {
        Log(tr("Get parameter failed.\n"), Qt::red);
        return;
    }
    emit SignalSetParameterInfoListString(bytes, area);
}

// ---- Writing (1320) ------------------------------------------------------------------------------------

void BurnCtrlMcu::SlotSetParameter()
{
    BeginJob();
    // One copy serves every step, so the protection choice, the address and the data written
    // belong together.
    const ParameterSettings p = ParameterSnapshot();
    if (Device() == nullptr) {
        Tip(texts.assertText, tr("Please connect the device first."));
        return;
    }
    if (!UnprotectParameterArea(p)) {
        return;
    }
    QByteArray packed;
    if (!WriteParameterArea(p, packed)) {
        return;
    }
    if (mcuChipCode == kRollbackChip) {
        // Checked while the link is still open, before a reset may close it.
        const QString path = ScratchFile(QStringLiteral("Readback.bin"));
        QFile::remove(path);
        if (ReadFlashRange(p.startAddress, static_cast<uint32_t>(packed.size()), path) == 0) {
            Log(tr("Get parameter failed.\n"), Qt::red);
            return;
        }
        QByteArray readBack;
        ReadFileBytes(path, readBack);
        // The comparison covers length as well as content, so a short read-back fails too.
        if (readBack != packed) {
            Tip(texts.assertText, tr("Readback verification failed."));
            return;
        }
    }
    if (p.resetAfterWrite) {
        if (!SendResetCommand()) {
            Tip(texts.information, tr("Reset failed."));
            return;
        }
        CloseDevice(false);
    }
    Log(tr("Set parameter successfully.\n"), Qt::green);
}

bool BurnCtrlMcu::SendUnprotectCommand(const ParameterSettings& p)
{
    // The info part has its own command, which names the area to unprotect.
    const QByteArray command = p.isInfoPart ? mcu::UnprotectInfoCommand(p.infoArea) : mcu::UnprotectCommand();
    return platform::BurnLibrary().SendCmd(Device(), reinterpret_cast<const uint8_t*>(command.constData()),
                                           command.size(), nullptr, 0, mcu::kCommandTimeoutMs) != 0;
}

// True lets the write go on, either because nothing had to be lifted or because the chip was
// unprotected, reset and reopened. False ends the job, and on the rollback chip that happens even
// after a successful unprotect: the user reconnects and starts again.
bool BurnCtrlMcu::UnprotectParameterArea(const ParameterSettings& p)
{
    // Only a protected chip whose user chose the lifting value is unprotected.
    const ParameterInfo& e = p.protection;
    // A negative value means there is nothing to lift; cast to unsigned, it would look like a
    // large valid one.
    if (e.enableValue < 0) {
        return true;
    }
    const uint32_t lifting = static_cast<uint32_t>(e.enableValue);
    // With a lifting value of 1, the chip is unprotected only if it read something else, say 0,
    // and the user chose 1. A read value of 1 means it is already lifted.
    if (lifting == e.readValue || lifting != e.value) {
        return true;
    }
    if (ConnectTypeIsDebugger()) {
        Tip(texts.information, tr("JTAG/SWD cannot be unprotected, please choose other connection methods."));
        return false;
    }
    if (!SendUnprotectCommand(p)) {
        Tip(texts.information, tr("Unprotection failed."));
        return false;
    }
    // The result of this pause is not needed, since the branch returns false either way.
    if (mcuChipCode == kRollbackChip) {
        Pause(McuDelay::kAfterUnprotect.name, McuDelay::kAfterUnprotect.defaultMs);
        Tip(texts.information,
            tr("Disconnected. Please wait for the chip to complete the rollback process and reconnect."));
        emit SignalDisconnect();
        return false;
    }
    if (!Pause(McuDelay::kAfterUnprotect.name, McuDelay::kAfterUnprotect.defaultMs)) {
        return false;
    }
    if (!SendResetCommand()) {
        Tip(texts.information, tr("Reset failed."));
        return false;
    }
    CloseDevice(true);
    if (!Pause(McuDelay::kBeforeReopenAfterUnprotect.name, McuDelay::kBeforeReopenAfterUnprotect.defaultMs)) {
        return false;
    }
    return OpenDevice();
}

// The packed bytes are saved to the user's file, and the library programs the chip from that file.
// They also go back to the caller, which compares them with the read-back on the rollback chip.
bool BurnCtrlMcu::WriteParameterArea(const ParameterSettings& p, QByteArray& packed)
{
    packed = McuParamArea::Pack(p.parameters, p.totalDigits);
    // The area image replaces its file whole; never a file that is being burnt.
    bool isInput = SamePath(p.savePath, checkSumFilePath);
    for (const BinFileInfo& info : FileMap()) {
        isInput = isInput || SamePath(p.savePath, info.filePath);
    }
    if (isInput) {
        Tip(texts.information, tr("%1 is a file to burn and cannot hold the parameters. Please choose another file.")
                                   .arg(p.savePath));
        return false;
    }
    if (p.savePath.isEmpty() || !McuParamArea::WriteImageFile(p.savePath, packed)) {
        Tip(texts.information, texts.failedToOpenFileWrite.arg(p.savePath));
        return false;
    }
    QByteArray savePath;
    if (!LibraryPath(p.savePath, savePath)) {
        return false;
    }
    platform::IBurnLibrary& lib = platform::BurnLibrary();
    // The debugger calls program the area with no separate erase here; models whose name contains
    // 7145Q also need the target's ELF file.
    if (ConnectTypeIsDebugger()) {
        if (p.chipModelName.contains(QLatin1String("7145Q"))) {
            QByteArray elf;
            if (!LibraryPath(jtagTargetInfo.targetInfoElfFile, elf)) {
                return false;
            }
            return lib.DownloadTargetBinByElf(Device(), savePath.constData(), elf.constData(), p.startAddress) != 0;
        }
        return lib.DownloadAllinoneBin(Device(), savePath.constData(), p.startAddress) != 0;
    }
    // Over the boot ROM the area is erased before the download, so a download that fails
    // afterwards leaves the old parameters gone from the chip, while the new image stays in the
    // saved file.
    if (!McuEraseRange(p.startAddress, packed.size())) {
        Tip(texts.information, tr("Erase failed."));
        return false;
    }
    if (lib.DownloadToFlash(Device(), savePath.constData(), 0, 0, p.startAddress, static_cast<uint32_t>(packed.size()),
                            0, 0) == 0) {
        Tip(texts.information, tr("Failed to set parameters."));
        return false;
    }
    return true;
}

}  // namespace EmbervoxSpace
