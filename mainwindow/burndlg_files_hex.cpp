// Intel HEX files for the MCU chip type: converted into a flat image under the configure folder before
// they are loaded like any other burn file.
#include "mainwindow/burndlg.h"

#include "foundation/chiptype.h"
#include "foundation/configure_dir.h"
#include "foundation/intelhex.h"
#include "platform/appdir.h"
#include "platform/prompt.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace BurnDlg {
namespace {

constexpr int kMcuChipType = 28;
constexpr int kHexImageBufferSize = 0x200000;  // 2 MiB, the largest image an MCU file may give

enum HexResult {
    kHexWritten = 0,
    kHexFormatError = 1,
    kHexUnreadable = 4,
    kHexOutputNotCreated = 5,
    kHexOutputShort = 6,
};

}  // namespace

int BurnDlg::HexFileToBinFile(QString hexPath, QString binPath, int* startAddress)
{
    QFile hex(hexPath);
    if (!hex.open(QIODevice::ReadOnly)) {
        return kHexUnreadable;
    }
    QByteArray image(kHexImageBufferSize, '\xFF');
    qint64 length = 0;
    qint64 start = -1;
    const bool parsed = ReadIntelHex(hex, image, length, 1, start);
    hex.close();
    // The reader refuses data outside the buffer; a file without data gives nothing worth burning.
    if (!parsed || start < 0 || length <= 0 || length > image.size()) {
        return kHexFormatError;
    }

    if (!QDir().mkpath(QFileInfo(binPath).absolutePath())) {
        return kHexOutputNotCreated;
    }
    QSaveFile bin(binPath);
    if (!bin.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        return kHexOutputNotCreated;
    }
    if (bin.write(image.constData(), length) != length || !bin.commit()) {
        return kHexOutputShort;
    }
    if (startAddress != nullptr) {
        // Addresses of the upper half of the 32-bit space keep their bits; callers read them unsigned.
        *startAddress = static_cast<int>(static_cast<quint32>(start));
    }
    return kHexWritten;
}

bool BurnDlg::ConvertHexToBin(QString& path, int* startAddress, QString suffix)
{
    if (g_currentChipTypeId != kMcuChipType || !NamedAsHexFile(path)) {
        return true;
    }
    const QString name = QStringLiteral("hexToBin") + suffix + QStringLiteral(".bin");
    const QString userPath = platform::JoinPath(GetConfigureDir(), QStringLiteral("config_mcu/temp/") + name);
    // The window burns its own conversion: another window or a command line converting its file at the
    // same time writes the user's copy, never these bytes. Its folder is made once there is a file.
    const QString binPath = QFileInfo(path).isReadable() ? RowFile(name) : QString();
    QString problem;
    switch (!QFileInfo(path).isReadable() ? kHexUnreadable
            : binPath.isEmpty()           ? kHexOutputNotCreated
                                          : HexFileToBinFile(path, binPath, startAddress)) {
    case kHexWritten:
        if (!RunScratch::PublishCopy(binPath, userPath)) {
            qWarning().noquote() << "The converted HEX image could not be copied to" << userPath;
        }
        path = binPath;
        return true;
    case kHexUnreadable:
        problem = stringClass.failedToReadFile.arg(path);
        break;
    case kHexFormatError:
        problem = stringClass.fileFormatError.arg(path);
        break;
    case kHexOutputNotCreated:
        problem = stringClass.failedToOpenFileWrite.arg(binPath.isEmpty() ? userPath : binPath);
        break;
    default:  // a short write: the image would burn incomplete
        problem = stringClass.failedToWriteFile.arg(binPath);
        break;
    }
    platform::Information(nullptr, stringClass.assertText, problem);
    return false;
}

}  // namespace BurnDlg

namespace BurnDlg {

QString BurnDlg::RowFilesFolder() const
{
    return rowFiles ? rowFiles->Path() : QString();
}

QString BurnDlg::RowFile(const QString& name)
{
    if (!rowFiles) {
        rowFiles = std::make_unique<RunScratch>(platform::JoinPath(GetConfigureDir(), QStringLiteral("config_mcu/temp")));
    }
    return rowFiles->FilePath(name);
}

}  // namespace BurnDlg
