// Building the job list: one job per loader and per image (an image command, or a read-back of its
// range in upload mode), and, for a run that goes on by itself, the extra jobs of the command line and
// the end job. Job texts are the frames as hex text (see wififrames.h).
#include "controllers/wifi/wifiburnctrl.h"

#include "engine/ymodem/ymodemimage.h"
#include "foundation/chiptype.h"
#include "foundation/dataconvert.h"
#include "foundation/fwpkg_sources.h"

#include <QCryptographicHash>
#include <QLoggingCategory>
#include <QSettings>

#include <algorithm>

namespace {
Q_LOGGING_CATEGORY(lcJobs, "embervox.wifi.jobs", QtInfoMsg)

constexpr int kHashReadChunk = 1 << 20;
constexpr int kHashNothingToCheck = 15;  // as a refused command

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

BurnListRule WifiBurnCtrl::GetBurnListRule() const
{
    BurnListRule rule;
    rule.plan = [this](const QVector<BinFileInfo>& images) {
        QVector<ImageFlashWork> work;
        WifiFrames::WholeErases wholeErases;
        for (const BinFileInfo& image : images) {
            // As BuildBurnCmdList: loaders run from RAM, left-out images and read-backs write nothing.
            if (image.fileType == 0 || ExcludedFromJobs(image) || uploadMode) {
                work.append(ImageFlashWork());
            } else {
                work.append(WifiFrames::FlashWorkOf(WifiFrames::PlanImageCommand(image, eraseMode, wholeErases)));
            }
        }
        return work;
    };
    return rule;
}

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
    hashJobs.clear();
    currentImageIndex = 0;
    filePathIndex = 0;
    bootMode = 1;
    QMap<int, BinFileInfo> jobs;
    WifiFrames::WholeErases wholeErases;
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
            AppendImageJob(image, wholeErases);
        }
    }
    binFileMap = jobs;
    if (autoBurn) {
        if (readEfuse) {
            AppendJob(5, BuildEfuseJobText());
        }
        if (checkHash) {
            AppendHashJobs();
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

void WifiBurnCtrl::AppendImageJob(const BinFileInfo& image, WifiFrames::WholeErases& wholeErases)
{
    const int index = commandList.size();
    BuildImageCommand(image, wholeErases);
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

// Named images are always checked. "-checkhash" alone checks the images whose names end with one of
// the product types of the chip's settings ("*" stands for every image); loaders run from RAM, so no
// flash holds them.
bool WifiBurnCtrl::ChosenForHashCheck(const BinFileInfo& image) const
{
    // A plain image is named by its file name.
    const QString name = FwpkgEntryName(image).toLower();
    if (checkHashList.contains(name)) {
        return true;
    }
    if (!checkHashAll || image.fileType == 0) {
        return false;
    }
    return std::any_of(productTypes.cbegin(), productTypes.cend(), [&name](const QString& suffix) {
        return suffix == QLatin1String("*") || name.endsWith(suffix);
    });
}

// Each chosen image gets its own job; the host's SHA-256 of it is made when the job starts, from the
// image as the burn took it. Offsets and sizes follow the number-text rules: plain files carry decimal
// texts.
void WifiBurnCtrl::AppendHashJobs()
{
    hashJobs.clear();
    bool appended = false;
    for (const BinFileInfo& image : qAsConst(binFileVector)) {
        if (!ChosenForHashCheck(image)) {
            continue;
        }
        qCDebug(lcJobs).noquote() << "check file:" << image.fileName;
        hashJobs.insert(commandList.size(), image);
        const qint64 size = StrToUInt(image.fileSize);
        AppendJob(6, WifiFrames::FrameToJobText(WifiFrames::HashCheckFrame(FrameMagic(), static_cast<uint32_t>(size),
                                                                           StrToUInt(image.burnAddr))));
        appended = true;
    }
    if (!appended) {
        AppendJob(6, WifiFrames::kNoCommandText);  // refused when it starts: there is nothing to hash
    }
}

bool WifiBurnCtrl::PrepareHashJob()
{
    const auto job = hashJobs.constFind(activeJobIndex);
    if (job == hashJobs.cend()) {
        KillAllTimer();
        BackToIdle();
        PrintLine(tr("No image to check the hash of."));
        SetResult(kHashNothingToCheck);
        EndRunOnFailure(true);
        return false;
    }
    hashImageOffset = job->fileIndex;
    hashImageSize = job->fileSize;
    hashBurnAddr = job->burnAddr;
    // The board's digest is compared with the image as this burn took it.
    hashExpected.clear();
    YmodemImageReader reader;
    const qint64 size = StrToUInt(job->fileSize);
    if (OpenImageRegion(reader, job->filePath, StrToUInt(job->fileIndex), size)) {
        hashExpected = RegionSha256(reader, size);
    }
    PrintLine(tr("Start check hash."));
    EnterState(29);
    return true;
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
