// The read-back jobs: the command line's export and version read, and the window's read-back-and-
// compare (upload mode), which reads every image's range back into a folder and compares it with the
// image.
#include "controllers/wifi/wifiburnctrl.h"

#include "controllers/wifi/wifidevicetext.h"
#include "engine/ymodem/ymodemimage.h"
#include "foundation/chiptype.h"
#include "foundation/common_constants.h"
#include "foundation/dataconvert.h"
#include "platform/appdir.h"
#include "platform/prompt.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

namespace {
constexpr int kCompareChunk = 1 << 20;
constexpr int kReadFlashSizeOffset = 8;  // the size field of the read-back frame

// The bytes of `readBack` against the same count of `image`, chunk by chunk.
bool SameContent(QFile& readBack, YmodemImageReader& image)
{
    QByteArray ours(kCompareChunk, '\0');
    for (;;) {
        const QByteArray theirs = readBack.read(kCompareChunk);
        if (theirs.isEmpty()) {
            return readBack.atEnd();
        }
        if (image.ReadBlock(ours.data(), theirs.size()) != theirs.size() ||
            QByteArray::fromRawData(ours.constData(), theirs.size()) != theirs) {
            return false;
        }
    }
}

// Shows a warning box from the program's main thread without waiting for it.
void WarnLater(const QString& text)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [text] { platform::Warning(nullptr, QStringLiteral("warning"), text); },
        Qt::QueuedConnection);
}
}  // namespace

bool WifiBurnCtrl::PrepareExportJob()
{
    PrintLine(tr("Start export."));
    if (uploadMode) {
        exportTarget = UploadTargetPath();
    }
    if (!OpenReadBackTarget(exportTarget)) {
        return false;
    }
    const QByteArray command = WifiFrames::JobTextToBytes(commandList.value(activeJobIndex));
    readBackRequested = command.size() >= kReadFlashSizeOffset + 4
                            ? qFromLittleEndian<uint32_t>(command.constData() + kReadFlashSizeOffset)
                            : 0;
    BeginReadBack();
    return true;
}

// The version area is decoded, not kept: it is read into memory.
bool WifiBurnCtrl::PrepareVersionJob()
{
    PrintLine(tr("Start show version."));
    readBackFile.OpenMemory();
    readBackRequested = StrToUIntBase(versionReadSize, 16);
    BeginReadBack();
    return true;
}

// Names come from package entries: only a plain file name is taken, inside the upload folder.
QString WifiBurnCtrl::UploadTargetPath() const
{
    QString name = QFileInfo(binFileMap.value(activeJobIndex).fileName).fileName();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) {
        name = QStringLiteral("index") + QString::number(activeJobIndex) + QStringLiteral(".bin");
    }
    return platform::JoinPath(uploadDir, name);
}

void WifiBurnCtrl::DecodeVersionArea()
{
    WifiDeviceText::VersionLayout layout;
    layout.startAddr = versionStartAddr;
    layout.readSize = versionReadSize;
    layout.length = versionLength;
    layout.offset = versionOffset;
    layout.byteReverse = versionByteReverse;
    const WifiDeviceText::Version version = WifiDeviceText::DecodeVersion(readBackFile.Content(), layout);
    if (!version.ok) {
        PrintLine(QStringLiteral("Decode Version addr error"));
        return;
    }
    PrintLine(QStringLiteral("Version: %1  Date: %2 %3").arg(version.version, version.date, version.time));
}

void WifiBurnCtrl::CompareUploadedImage()
{
    const BinFileInfo image = binFileMap.value(activeJobIndex);
    const QString readBackPath = readBackFile.Path();
    const QString name = QFileInfo(readBackPath).fileName();
    bool equal = false;
    QFile readBack(readBackPath);
    if (!readBack.open(QIODevice::ReadOnly)) {
        WarnLater(texts.failedToOpenFileWrite.arg(readBackPath));
    } else {
        YmodemImageReader source;
        const qint64 offset = StrToUInt(image.fileIndex);
        if (!OpenImageRegion(source, image.filePath, offset, readBack.size())) {
            WarnLater(texts.failedToOpenFileWrite.arg(image.filePath));
        } else {
            equal = source.RegionLength() == readBack.size() && SameContent(readBack, source);
        }
    }
    (equal ? uploadPassedFiles : uploadFailedFiles).append(name);
    PrintLine((equal ? tr("compare %1 success") : tr("compare %1 failed")).arg(name));
}

void WifiBurnCtrl::PrintUploadSummary()
{
    PrintLine(SEPARATOR_LINE);
    PrintLine(QStringLiteral("file dir:") + uploadDir);
    PrintLine(QString());
    PrintLine(tr("compare all file"));
    for (const QString& file : qAsConst(uploadPassedFiles)) {
        PrintLine(QStringLiteral("compare success file: %1").arg(file));
    }
    PrintLine(QString());
    for (const QString& file : qAsConst(uploadFailedFiles)) {
        PrintLine(QStringLiteral("compare failed file: %1").arg(file));
    }
    PrintLine(SEPARATOR_LINE);
}
