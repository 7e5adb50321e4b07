/*
 * Turns a burn list into copies inside a work folder and works out which flash an image touches.
 * PrepareImages goes in stages: it filters the list, has BurnSources read and check the sources,
 * makes the folder, then writes one copy per entry, so a bad list or source stops it before it
 * writes anything. WorkFileName records each chosen name in a set that lives for one preparation,
 * which keeps two images from landing on one file. Failures come back as text or as false.
 */
#include "controllers/jlink/jlinkimages.h"

#include "foundation/burnsources.h"
#include "foundation/globalhelpers.h"
#include "platform/appdir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace jlink {

const QString kCommandFileName = QStringLiteral("scripts.txt");
const QString kDtcmFileName = QStringLiteral("dtcm.bin");

namespace {

// The context is spelled out because these are free functions; a string that matches no
// translation context leaves the English text showing.
QString Tr(const char* text)
{
    return QCoreApplication::translate("BurnCtrlJLinkClass::BurnCtrlJLink", text);
}

// The image as the user knows it, safe to print on one line.
QString DisplayName(const BinFileInfo& entry)
{
    QString name = entry.fileName.isEmpty() ? entry.filePath : entry.fileName;
    for (QChar& c : name) {
        if (c.category() == QChar::Other_Control) {
            c = QLatin1Char('?');
        }
    }
    return name;
}

bool IsReserved(const QString& name)
{
    return name.compare(kCommandFileName, Qt::CaseInsensitive) == 0 ||
           name.compare(kDtcmFileName, Qt::CaseInsensitive) == 0;
}

// Writes one image's bytes as the target file; the error text when it cannot.
QString WriteCopy(const QByteArray& bytes, const QString& targetPath, const BinFileInfo& entry)
{
    // An old entry is removed rather than overwritten, so a symbolic link left under this name
    // goes and its target keeps its bytes. The result is ignored because the open below reports
    // what still stands in the way.
    QFile::remove(targetPath);
    QFile target(targetPath);
    // flush() hands QFile's buffer to the system here; left to the destructor, a full disk would
    // go unnoticed.
    if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate) || target.write(bytes) != bytes.size() ||
        !target.flush()) {
        return Tr("Image \"%1\" cannot be copied into the J-Link work folder: %2")
            .arg(DisplayName(entry), target.errorString());
    }
    return QString();
}

}  // namespace

bool IsPlainFileName(const QString& name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('-')) || name.contains(QStringLiteral(".."))) {
        return false;
    }
    if (name.endsWith(QLatin1Char(' ')) || name == QStringLiteral(".")) {
        return false;
    }
    for (const QChar c : name) {
        // Both slashes are refused on every system. U+2028 and U+2029 are separators, not control
        // characters, so the category test alone would let them through.
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control ||
            c == QChar::LineSeparator || c == QChar::ParagraphSeparator) {
            return false;
        }
    }
    return true;
}

QString WorkFileName(const BinFileInfo& entry, int key, QSet<QString>& taken)
{
    QString name = entry.fileName.isEmpty() ? QFileInfo(entry.filePath).fileName() : entry.fileName;
    if (!IsPlainFileName(name) || IsReserved(name) || taken.contains(name.toLower())) {
        const QString base = QStringLiteral("image%1").arg(key);
        name = base + QStringLiteral(".bin");
        // With key 3 and image3.bin taken, the next tries are image3_2.bin, then image3_3.bin.
        for (int n = 2; taken.contains(name.toLower()); ++n) {
            name = base + QStringLiteral("_%1.bin").arg(n);
        }
    }
    taken.insert(name.toLower());
    return name;
}

uint32_t LoadAddressOf(const BinFileInfo& image)
{
    return StrToUInt(image.burnAddr);
}

ImageFlashWork FlashWorkOf(const BinFileInfo& image)
{
    constexpr quint64 kSectorSize = 4096;
    ImageFlashWork work = FlashBytesOf(image);
    work.address = LoadAddressOf(image);
    // Bytes 0x1800 to 0x27FF, for example, touch the sectors at 0x1000 and 0x2000, so 8 KiB are
    // erased for 4 KiB written. The address is an input here and has to be set first.
    work.EraseSectors(work.address, work.size, kSectorSize);
    work.eraseWhy = QStringLiteral("the whole 4 KiB sectors its bytes cover");
    return work;
}

PreparedImages PrepareImages(const BinFileMap& given, const QString& workFolder, bool skipLoaders)
{
    PreparedImages prepared;
    BinFileMap burnt;
    for (auto it = given.cbegin(); it != given.cend(); ++it) {
        const BinFileInfo& entry = it.value();
        // Comes before the path test, so a left-out loader without a path does not stop the run.
        if (skipLoaders && entry.fileType == 0) {
            continue;
        }
        if (entry.filePath.isEmpty()) {
            prepared.error = Tr("Image \"%1\" names no file.").arg(DisplayName(entry));
            return prepared;
        }
        burnt.insert(it.key(), entry);
    }
    // Every source is read whole, once, and checked against the images listed from it: the copies all
    // come from one package as it was now, never from two states of a file rebuilt meanwhile.
    BurnSources sources;
    if (!sources.Take(burnt, prepared.error)) {
        return prepared;
    }
    if (QString reason; !platform::MakeFolder(workFolder, reason)) {
        prepared.error = Tr("The J-Link work folder %1 cannot be made: %2")
                             .arg(QDir::toNativeSeparators(workFolder), reason);
        return prepared;
    }
    QSet<QString> taken;
    for (auto it = burnt.cbegin(); it != burnt.cend(); ++it) {
        const BinFileInfo& entry = it.value();
        const QString target = platform::JoinPath(workFolder, WorkFileName(entry, it.key(), taken));
        const QString error = WriteCopy(sources.ImageBytes(entry), target, entry);
        if (!error.isEmpty()) {
            prepared.error = error;
            // Copies already written stay in the folder, but the map is emptied so that a caller
            // cannot burn half a list.
            prepared.images.clear();
            return prepared;
        }
        BinFileInfo copy = entry;
        copy.filePath = target;
        prepared.images.insert(it.key(), copy);
    }
    return prepared;
}

bool WriteDtcmFill(const QString& workFolder)
{
    if (QString reason; !platform::MakeFolder(workFolder, reason)) {
        return false;
    }
    QFile file(platform::JoinPath(workFolder, kDtcmFileName));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    return file.write(QByteArray(kDtcmFileSize, '\xFF')) == kDtcmFileSize && file.flush();
}

}  // namespace jlink
