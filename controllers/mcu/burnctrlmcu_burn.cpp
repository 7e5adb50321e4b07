// The burn (message 1318): every entry checked first, then erased, downloaded in the chip's form,
// read back and compared; the program started at the end when asked.
#include "controllers/mcu/burnctrlmcu.h"

#include "controllers/mcu/mcuaddress.h"
#include "controllers/mcu/mcucommands.h"
#include "controllers/mcu/mcudelays.h"
#include "controllers/mcu/mcuprogress.h"
#include "controllers/mcu/mcuprotect.h"
#include "engine/library/imagestaging.h"
#include "foundation/burnsources.h"
#include "foundation/common_constants.h"
#include "foundation/configure_dir.h"
#include "platform/appdir.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QTemporaryDir>

#include <climits>

namespace EmbervoxSpace {

namespace {

QString LowerHex(qint64 value)
{
    return QString::number(value, 16);
}

QString EntryName(const BinFileInfo& info)
{
    return info.fileName.isEmpty() ? QFileInfo(info.filePath).fileName() : info.fileName;
}

}  // namespace

int BurnCtrlMcu::StartBurn()
{
    BeginJob();
    if (Device() == nullptr) {
        Tip(texts.assertText, tr("Please connect the device first."));
        CloseAndFail();
        FinishBurn(false);
        return 0;
    }
    mcuCancelFlag = false;
    fileCounter = 0;
    QList<QPair<QString, QString>> copies;
    {
        QMutexLocker lock(&settingsMutex);
        copies = userCopies;
    }
    for (const auto& copy : qAsConst(copies)) {
        if (!RunScratch::PublishCopy(copy.first, copy.second)) {
            qWarning().noquote() << "The user's copy" << copy.second << "could not be written";
        }
    }
    const QMap<int, BinFileInfo> files = FileMap();
    if (useMemoryImage && !files.isEmpty()) {
        Log(tr("This package is encrypted. The MCU burn library takes images as files, and decrypted firmware "
               "is never written to disk: burn the plain package instead.\n"),
            Qt::red);
        CloseAndFail();
        FinishBurn(false);
        return 0;
    }
    if (files.isEmpty()) {
        // Nothing burnt is no pass, and no program is started at an address nobody gave.
        Log(tr("No image is selected for burning.\n"), Qt::red);
        CloseAndFail();
        FinishBurn(false);
        return 0;
    }
    // Every way a burn starts comes here: the list is checked as it is about to be burnt, with the
    // settings it is burnt with, before anything is erased or written.
    if (const QString problem = BurnListProblemAtStart(files); !problem.isEmpty()) {
        Log(problem + NEW_LINE, Qt::red);
        SetBurnRecordReason(problem);
        emit SignalSetTips(texts.assertText, problem);
        CloseAndFail();
        FinishBurn(false);
        return 0;
    }
    burnSend = SendSettingsNow();
    QList<Image> images;
    if (!ResolveImages(files, images)) {
        FinishBurn(false);
        return 0;
    }
    burnHasLoader = false;
    QList<uint32_t> sizes;
    for (const Image& image : qAsConst(images)) {
        burnHasLoader = burnHasLoader || image.fileType == 0;
        sizes.append(static_cast<uint32_t>(image.length));
    }
    burnSend.listHasLoader = burnHasLoader;
    {
        QMutexLocker lock(&progressMutex);
        progress = ProgressState();
        progress.station = multipleBurn;
        progress.cmdLine = IsCmdLine();
        progress.verify = isCheck;
        progress.listHasLoader = burnHasLoader;
        progress.loaderChip = IsLoaderChip(mcuChipCode);
        progress.sizes = sizes;
    }
    for (const Image& image : qAsConst(images)) {
        if (!BurnFile(image)) {
            FinishBurn(false);
            return 0;
        }
    }
    if (burnHasLoader) {
        CloseDevice(false);
    } else if (!RunAfterBurn(images.first().address)) {
        CloseAndFail();
        FinishBurn(false);
        return 0;
    }
    SetResult(kResultPass);
    if (multipleBurn) {
        EmitSetProgressValue(mcu::kStationProgressMax);
    }
    emit SignalBurnFileFinish();
    FinishBurn(true);
    return 0;
}

void BurnCtrlMcu::FinishBurn(bool)
{
    stagingDir.reset();
    EndCommandLine();
}

mcu::SendSettings BurnCtrlMcu::SendSettingsNow() const
{
    mcu::SendSettings s;
    s.debugger = ConnectTypeIsDebugger();
    s.allInOne = mcuChipCode == kAllInOneChip;
    s.loaderChip = IsLoaderChip(mcuChipCode);
    s.sram = sramAddrInfo;
    QMutexLocker lock(const_cast<QMutex*>(&settingsMutex));
    s.eraseBase = eraseBaseNum;
    return s;
}

BurnListRule BurnCtrlMcu::GetBurnListRule() const
{
    return mcu::BurnListRuleFor(SendSettingsNow());
}

QString BurnCtrlMcu::FamilyListProblem(const BinFileMap& images, bool mustWrite) const
{
    const QList<AddrRange> areas = mcuProtectAreas;
    if (images.isEmpty()) {
        return mustWrite && !areas.isEmpty() ? mcu::InsideProtectAreaProblem(SourceImages(images).values(), areas.first())
                                             : QString();
    }
    QVector<BinFileInfo> list;
    list.reserve(images.size());
    for (const BinFileInfo& image : images) {
        list.append(image);
    }
    // An image into a protect area is named with the area; any other image a burn would write outside
    // the main area below its limit (in SRAM, past the end), with that range.
    const mcu::SendSettings settings = SendSettingsNow();
    if (const QString problem = mcu::ProtectAreaProblem(list, settings, areas); !problem.isEmpty()) {
        return problem;
    }
    return mcu::BurnWindowProblem(list, settings, mainFlashInfo.startAddress,
                                  mcu::BurnLimit(mcuLimitAddress, mainFlashInfo));
}

bool BurnCtrlMcu::ResolveImages(const QMap<int, BinFileInfo>& files, QList<Image>& images)
{
    const uint32_t mainStart = mainFlashInfo.startAddress;
    const qint64 limit = mcu::BurnLimit(mcuLimitAddress, mainFlashInfo);
    QMap<int, BinFileInfo> toStage;
    QMap<int, Image> byKey;
    auto refuse = [this](const QString& text) {
        Tip(texts.assertText, text);
        SetBurnRecordReason(text);
        CloseAndFail();
        return false;
    };
    // The files as they are now, taken once: the library gets copies of these bytes and each image is
    // compared with them, so a file rebuilt, replaced or deleted once the burn has begun changes
    // nothing the chip gets, and a package whose images are no longer where they were listed is
    // refused before anything is written.
    BurnSources sources;
    QString error;
    if (!sources.Take(SourceImages(files), error)) {
        Log(error + NEW_LINE, Qt::red);
        SetBurnRecordReason(error);
        emit SignalSetTips(texts.assertText, error);
        CloseAndFail();
        return false;
    }
    for (auto it = files.constBegin(); it != files.constEnd(); ++it) {
        const BinFileInfo& info = it.value();
        const QByteArray* whole = sources.Source(info.filePath);
        if (info.filePath.isEmpty() || whole == nullptr) {
            return refuse(texts.failedToReadFile.arg(info.filePath));
        }
        const qint64 fileLength = whole->size();
        if (info.burnAddr.trimmed().isEmpty()) {
            return refuse(tr("The burn address cannot be empty."));
        }
        Image image;
        image.fileType = info.fileType;
        if (!mcu::ParseNumberText(info.burnAddr, image.address)) {
            return refuse(tr("The burn address %1 of %2 is not a number.").arg(info.burnAddr, EntryName(info)));
        }
        if (image.address % mcu::kBurnAlignment != 0) {
            return refuse(tr("The burning address must be a multiple of %1.").arg(mcu::kBurnAlignment));
        }
        if (mcu::PlanImageSend(info.fileType, image.address, burnSend).send == mcu::ImageSend::Skipped) {
            image.skipped = true;  // the debugger needs no loader
            byKey.insert(it.key(), image);
            continue;
        }
        // An entry is its own byte range of its file: a package entry never burns the whole package.
        mcu::EntryBytes bytes;
        switch (mcu::EntryBytesOf(info, fileLength, bytes)) {
        case mcu::EntryProblem::NotANumber:
            return refuse(tr("The file index or size of %1 is not a number.").arg(EntryName(info)));
        case mcu::EntryProblem::PastFileEnd:
            return refuse(tr("%1 ends before the image %2 does.").arg(info.filePath, EntryName(info)));
        case mcu::EntryProblem::None:
            break;
        }
        const uint32_t offset = bytes.offset;
        image.length = bytes.length;
        if (image.length == 0) {
            return refuse(tr("The image %1 is empty.").arg(EntryName(info)));
        }
        if (!mcu::InBurnWindow(image.address, image.length, mainStart, limit)) {
            // The list was checked as the burn began; its file has grown since.
            const QString outside = mcu::OutsideBurnWindowText(EntryName(info), image.address,
                                                               static_cast<quint64>(image.length), sramAddrInfo,
                                                               mainStart, limit);
            Tip(texts.assertText, outside);
            SetBurnRecordReason(outside);
            CloseDevice(false);
            SetResult(kResultFail);
            emit SignalBurnFileFailed();
            return false;
        }
        // Every image goes to the library as a copy of its bytes as taken.
        BinFileInfo piece = info;
        piece.fileIndex = QStringLiteral("0x") + LowerHex(offset);
        piece.fileSize = QString::number(image.length);
        toStage.insert(it.key(), piece);
        byKey.insert(it.key(), image);
    }
    if (!toStage.isEmpty()) {
        const QString pattern = ScratchFile(QStringLiteral("burn-XXXXXX"));
        stagingDir.reset();
        if (!pattern.isEmpty()) {
            stagingDir = std::make_unique<QTemporaryDir>(pattern);
        }
        QMap<int, BinFileInfo> staged;
        if (!stagingDir || !stagingDir->isValid() ||
            ImageStaging(stagingDir->path()).StageFrom(sources, toStage, nullptr, staged, error) != ImageStaging::Outcome::Done) {
            Log((error.isEmpty() ? tr("Failed to create folder.") : error) + NEW_LINE, Qt::red);
            CloseAndFail();
            return false;
        }
        for (auto it = staged.constBegin(); it != staged.constEnd(); ++it) {
            byKey[it.key()].path = it.value().filePath;
        }
    }
    for (Image& image : byKey) {
        if (!image.skipped && !LibraryPath(image.path, image.libPath)) {
            CloseAndFail();
            return false;
        }
    }
    images = byKey.values();
    return true;
}

bool BurnCtrlMcu::BurnFile(const Image& image)
{
    if (image.skipped) {
        return true;
    }
    // A station's probe reads back bytes its burn wrote to flash, where a fresh board reads otherwise:
    // the first of them that are not blank; noted before the read-back, whose pause checks the board
    // with them.
    const bool probed =
        IsStation() && (probeWritten.isNull() || probeBlankOnly) && !mcu::InSram(image.address, sramAddrInfo);
    downloadPercent = 0;
    const bool sent = SendImage(image, mcu::PlanImageSend(image.fileType, image.address, burnSend));
    if (probed && (sent || downloadPercent > 0)) {
        NoteProbeBytes(image, sent ? image.length : image.length * qBound(0, downloadPercent.load(), 100) / 100);
    }
    if (!sent) {
        CloseAndFail();
        return false;
    }
    Log(tr("\nBurned successfully.\n"), Qt::green);
    if (burnHasLoader) {
        return true;  // the loader list's images are not read back
    }
    if (!VerifyImage(image)) {
        CloseAndFail();
        return false;
    }
    return true;
}

bool BurnCtrlMcu::SendImage(const Image& image, const mcu::ImageSendPlan& plan)
{
    platform::IBurnLibrary& lib = platform::BurnLibrary();
    const platform::BurnHandle handle = Device();
    int written = 0;
    switch (plan.send) {
    case mcu::ImageSend::Skipped:
        return true;
    case mcu::ImageSend::AllInOne:
        written = lib.DownloadAllinoneBin(handle, image.libPath.constData(), image.address);
        break;
    case mcu::ImageSend::ByElf: {
        QByteArray elf;
        if (!LibraryPath(jtagTargetInfo.targetElfFile, elf)) {
            return false;
        }
        written = lib.DownloadTargetBinByElf(handle, image.libPath.constData(), elf.constData(), image.address);
        break;
    }
    case mcu::ImageSend::BehindLoader: {
        if (!BurnConfiguredLoader()) {
            Log(tr("Failed to upgrade the loader.\n"), Qt::red);
            return false;
        }
        downloadPercent = 0;  // what the loader's download reported
        if (lib.DownloadToFlash(Device(), image.libPath.constData(), 0, 0, image.address,
                                static_cast<uint32_t>(image.length), 0, 0) == 0) {
            Log(tr("Burned failed.\n"), Qt::red);
            return false;
        }
        return true;
    }
    case mcu::ImageSend::BootRom:
        // The boot ROM only programs: flash is erased first, SRAM needs no erase.
        if (plan.hostErases && !McuEraseRange(image.address, image.length)) {
            Log(tr("Erase failed.\n"), Qt::red);
            return false;
        }
        downloadPercent = 0;  // what the erase reported
        if (lib.DownloadToFlash(handle, image.libPath.constData(), 0, 0, image.address, 0, 0, 0) == 0) {
            Log(tr("Burned failed.\n"), Qt::red);
            return false;
        }
        return true;
    }
    if (written == 0) {
        Log(tr("Burned failed.\n"), Qt::red);
        Tip(texts.assertText, tr("File burning failed."));
        return false;
    }
    return true;
}

bool BurnCtrlMcu::VerifyImage(const Image& image)
{
    if (!isCheck) {
        return true;
    }
    if (ReadBackAndCompare(image)) {
        Log(tr("\nCheck successfully.\n"), Qt::green);
        return true;
    }
    Log(tr("Check failed.\n"), Qt::red);
    return false;
}

bool BurnCtrlMcu::ReadBackAndCompare(const Image& image)
{
    // Each image is compared with its own bytes.
    QByteArray expected;
    if (!ReportFileReadError(ReadFileBytes(image.path, expected), image.path)) {
        return false;
    }
    expected.truncate(static_cast<int>(image.length));
    const QString path = ScratchFile(QStringLiteral("uploadFileTemp.bin"));
    QFile::remove(path);
    if (ReadFlashRange(image.address, static_cast<uint32_t>(image.length), path) == 0) {
        Log(tr("\nFailed to read back.\n"), Qt::red);
        return false;
    }
    const qint64 blocks = (expected.size() + McuDelay::kVerifyBlockBytes - 1) / McuDelay::kVerifyBlockBytes;
    const int perBlock = timeouts.FamilyDelay(QString::fromLatin1(McuDelay::kVerifyPerBlock.name),
                                              McuDelay::kVerifyPerBlock.defaultMs);
    if (!PauseInTurn(static_cast<int>(qMin<qint64>(blocks * perBlock, INT_MAX)))) {
        return false;
    }
    QByteArray actual;
    if (!ReportFileReadError(ReadFileBytes(path, actual), path)) {
        return false;
    }
    return actual == expected;
}

bool BurnCtrlMcu::RunAfterBurn(uint32_t address)
{
    if (mcuChipCode == kAllInOneChip || !isRun) {
        return true;
    }
    const uint32_t at = mcu::InSram(address, sramAddrInfo) ? address : address + 4;
    platform::IBurnLibrary& lib = platform::BurnLibrary();
    bool ran = false;
    if (ConnectTypeIsDebugger()) {
        ran = lib.Reset(Device()) != 0;
    } else {
        const QByteArray command = mcu::RunCommand(at);
        ran = lib.SendCmd(Device(), reinterpret_cast<const uint8_t*>(command.constData()), command.size(), nullptr, 0,
                          mcu::kCommandTimeoutMs) != 0;
    }
    if (!ran) {
        Log(tr("Running failed.\n"), Qt::red);
        return false;
    }
    CloseDevice(false);
    Log(tr("Running successfully.\n"), Qt::green);
    return true;
}

}  // namespace EmbervoxSpace
