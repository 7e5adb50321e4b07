// Building the job list: one job per loader and per image (an image command, or a read-back of its
// range in upload mode), and, for a run that goes on by itself, the extra jobs of the command line and
// the end job. Job texts are the frames as hex text (see wififrames.h).
#include "engine/wifi/wifiburnctrl.h"

#include "engine/ymodem/ymodemimage.h"
#include "foundation/chiptype.h"
#include "foundation/dataconvert.h"

#include <QCryptographicHash>
#include <QLoggingCategory>
#include <QSettings>

namespace {
Q_LOGGING_CATEGORY(lcJobs, "embervox.wifi.jobs", QtInfoMsg)

constexpr int kHashReadChunk = 1 << 20;

// SHA-256 of a region of an image source; empty when the region cannot be read whole.
QByteArray RegionSha256(YmodemImageReader& reader, qint64 length)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray chunk(kHashReadChunk, '\0');
    qint64 left = length;
    while (left > 0) {
        const int got = reader.ReadBlock(chunk.data(), static_cast<int>(qMin<qint64>(left, kHashReadChunk)));
        if (got <= 0) {
            return QByteArray();
        }
        hash.addData(chunk.constData(), got);
        left -= got;
    }
    return hash.result();
}
}  // namespace

void WifiBurnCtrl::InitBurnCmd()
{
    const QMap<int, BinFileInfo> stored = binFileMap;
    BuildBurnCmdList(stored);
}

void WifiBurnCtrl::BuildBurnCmdList(const QMap<int, BinFileInfo>& files)
{
    commandList.clear();
    fileTypeMap.clear();
    filePathMap.clear();
    currentImageIndex = 0;
    filePathIndex = 0;
    bootMode = 1;
    QMap<int, BinFileInfo> jobs;
    bool firstEraseDone = false;
    // Job indices, image records and paths stay aligned: a skipped image leaves no gap.
    for (const BinFileInfo& image : files) {
        const int index = commandList.size();
        if (image.fileType == 0) {
            AppendJob(3, WifiFrames::kNoCommandText, image.filePath);
            jobs.insert(index, image);
            bootMode = 0;  // a list with a loader starts in the boot ROM
            continue;
        }
        if (ExcludedFromJobs(image)) {
            continue;
        }
        jobs.insert(index, image);
        if (uploadMode) {
            AppendUploadJob(image);
        } else {
            AppendImageJob(image, firstEraseDone);
        }
    }
    binFileMap = jobs;
    if (autoBurn) {
        if (readEfuse) {
            AppendJob(5, BuildEfuseJobText());
        }
        if (checkHash) {
            AppendJob(6, BuildHashCheckText());
        }
        if (showVersion) {
            AppendJob(7, BuildVersionReadText());
        }
        if (isExport) {
            AppendJob(8, BuildExportText());
        }
        AppendJob(2, onlyEraseAll ? WifiFrames::FrameToJobText(WifiFrames::EraseAllFrame(FrameMagic()))
                                  : WifiFrames::kNoCommandText);
    }
    currentImageIndex = 0;
}

void WifiBurnCtrl::AppendJob(int jobType, const QString& text, const QString& path)
{
    const int index = commandList.size();
    commandList.append(text);
    fileTypeMap[index] = jobType;
    SetFilePath(index, path);
}

void WifiBurnCtrl::AppendImageJob(const BinFileInfo& image, bool& firstEraseDone)
{
    const int index = commandList.size();
    BuildImageCommand(image, firstEraseDone);
    SetFilePath(index, image.filePath);
}

bool WifiBurnCtrl::ExcludedFromJobs(const BinFileInfo& image) const
{
    if (onlyEraseAll) {
        return true;
    }
    // Chip 7 checks hashes or reads its version area without burning.
    if (g_currentChipTypeId == 7 &&
        (checkHash || (isExport && versionStartAddr == QLatin1String("0xe3a0") &&
                       versionReadSize == QLatin1String("0x80")))) {
        return true;
    }
    return !imageNameFilter.isEmpty() && !imageNameFilter.contains(image.fileName.toLower());
}

// Upload mode reads each image's range back to compare it with the image.
void WifiBurnCtrl::AppendUploadJob(const BinFileInfo& image)
{
    QSettings settings(GetChipSettingPath(), QSettings::IniFormat);
    const uint32_t removed =
        StrToUIntBase(settings.value(QStringLiteral("upload_config/BURN_ADDR_REMOVE"), QStringLiteral("0")).toString(), 16);
    exportAddr = QString::number(StrToUInt(image.burnAddr) - removed);
    exportSize = image.fileSize;
    AppendJob(8, BuildExportText(), image.filePath);
}

QString WifiBurnCtrl::BuildEfuseJobText() const
{
    return WifiFrames::FrameToJobText(WifiFrames::ReadEfuseFrame(FrameMagic(), static_cast<uint16_t>(StrToUInt(efuseStartBit)),
                                                                 static_cast<uint16_t>(StrToUInt(efuseBitWidth))));
}

// Chooses the image whose hash the loader computes (the last one that matches) and the host's own
// SHA-256 of it. Offsets and sizes follow the number-text rules: plain files carry decimal texts.
QString WifiBurnCtrl::BuildHashCheckText()
{
    hashImageOffset.clear();
    hashImageSize.clear();
    hashBurnAddr.clear();
    hashExpected.clear();
    const BinFileInfo* chosen = nullptr;
    for (const BinFileInfo& image : qAsConst(binFileVector)) {
        const QString name = image.fileName.toLower();
        bool match = checkHashList.contains(name);
        for (const QString& suffix : qAsConst(productTypes)) {
            match = match || (checkHashAll && name.endsWith(suffix));
        }
        if (match) {
            chosen = &image;
        }
    }
    if (chosen != nullptr) {
        hashImageOffset = chosen->fileIndex;
        hashImageSize = chosen->fileSize;
        hashBurnAddr = chosen->burnAddr;
        qCDebug(lcJobs).noquote() << "check file:" << chosen->fileName;
        YmodemImageReader reader;
        const qint64 offset = StrToUInt(hashImageOffset);
        const qint64 size = StrToUInt(hashImageSize);
        const bool opened = UsesMemoryImage()
                                ? reader.OpenMemory(memoryImageData, static_cast<uint32_t>(memoryImageSize), offset, size)
                                : reader.OpenFile(chosen->filePath, offset, size);
        if (opened) {
            hashExpected = RegionSha256(reader, size);
        }
    }
    return WifiFrames::FrameToJobText(
        WifiFrames::HashCheckFrame(FrameMagic(), StrToUInt(hashImageSize), StrToUInt(hashBurnAddr)));
}

QString WifiBurnCtrl::BuildVersionReadText() const
{
    return WifiFrames::FrameToJobText(WifiFrames::ReadFlashFrame(FrameMagic(), StrToUIntBase(versionReadSize, 16),
                                                                 StrToUIntBase(versionStartAddr, 16)));
}

QString WifiBurnCtrl::BuildExportText() const
{
    return WifiFrames::FrameToJobText(
        WifiFrames::ReadFlashFrame(FrameMagic(), StrToUInt(exportSize), StrToUInt(exportAddr)));
}
