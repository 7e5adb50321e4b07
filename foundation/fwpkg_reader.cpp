#include "foundation/fwpkg_reader.h"

#include "foundation/burnsources.h"
#include "foundation/chiptype.h"
#include "foundation/encryptedpkg.h"
#include "foundation/fwpkg_format.h"
#include "foundation/globalhelpers.h"
#include "foundation/intelhex.h"
#include "foundation/stringclass.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <climits>
#include <optional>

using fwpkg::Version;

namespace {

constexpr qint64 kMaxBurnFileLength = 0x100000000LL;  // 4 GiB
constexpr quint64 kLargePackage = 0x20000000ULL;        // 512 MiB
constexpr int kMaxLoaders = 2;

// Validating a very large package may take a moment: let the GUI catch up once first.
void LetGuiBreathe(quint64 fileLength)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (fileLength > kLargePackage && app != nullptr && QThread::currentThread() == app->thread()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
}

const uint8_t* Bytes(const QByteArray& a)
{
    return reinterpret_cast<const uint8_t*>(a.constData());
}

// Every entry's image must lie inside the package, or a later send would read past its end.
bool ImagesInsidePackage(const QByteArray& headerAndTable, Version version, quint32 count, quint64 fileLength)
{
    for (quint32 i = 0; i < count; ++i) {
        const fwpkg::Entry e = fwpkg::ReadEntry(Bytes(headerAndTable), version, static_cast<int>(i));
        if (static_cast<quint64>(e.fileIndex) + e.fileSize > fileLength) {
            return false;
        }
    }
    return true;
}

// An image burnt into flash must fit the area erased for it: bytes beyond it would be programmed over
// whatever the flash held, and the burn would still pass. Loaders run from RAM and type-16 entries
// are never burnt. Returns the name of the first image that does not fit, or nothing.
std::optional<QString> ImageLargerThanItsArea(const QByteArray& headerAndTable, Version version, quint32 count)
{
    for (quint32 i = 0; i < count; ++i) {
        const fwpkg::Entry e = fwpkg::ReadEntry(Bytes(headerAndTable), version, static_cast<int>(i));
        const int type = static_cast<int>(e.type);
        if (type != fwpkg::kTypeLoader && type != fwpkg::kTypeDroppedForBurning && e.fileSize > e.burnSize) {
            return fwpkg::EntryName(version, e.name);
        }
    }
    return std::nullopt;
}

QString Refuse(const QString& text)
{
    fwpkg::ShowWarning(text);
    return text;
}

void ParseEntries(Version version, const QString& path, QVector<BinFileInfo>& images,
                  const QByteArray& headerAndTable, bool forBurning)
{
    const size_t available = static_cast<size_t>(headerAndTable.size());
    const quint32 count = fwpkg::ReadHeaderFields(Bytes(headerAndTable), available).count;
    const fwpkg::Layout layout = fwpkg::LayoutOf(version);
    for (quint32 i = 0; i < count; ++i) {
        if (layout.headerSize + static_cast<qint64>(layout.entrySize) * (i + 1) > headerAndTable.size()) {
            break;
        }
        const fwpkg::Entry e = fwpkg::ReadEntry(Bytes(headerAndTable), version, static_cast<int>(i));
        const int type = static_cast<int>(e.type);
        if (forBurning && type == fwpkg::kTypeDroppedForBurning) {
            continue;
        }
        BinFileInfo info;
        info.filePath = path;
        info.fileName = fwpkg::EntryName(version, e.name);
        info.fileIndex = fwpkg::HexText(e.fileIndex);
        info.fileSize = fwpkg::HexText(e.fileSize);
        info.burnAddr = fwpkg::HexText(e.burnAddr);
        info.burnSize = fwpkg::HexText(e.burnSize);
        info.fileType = type;
        info.listedFrom.entry = static_cast<int>(i);
        info.listedFrom.entryText = fwpkg::EntryAsListed(Bytes(headerAndTable), version, static_cast<int>(i));
        if (forBurning && type == fwpkg::kTypeLoader) {
            images.prepend(info);
        } else {
            images.append(info);
        }
    }
}

// Validates a package and appends its entries for burning. The refusal text (also shown as a warning),
// or an empty text when the entries were appended.
QString CheckFwpkg(Version version, const QByteArray& headerAndTable, quint64 fileLength, const QString& path,
                   QVector<BinFileInfo>& images, QString* packageName)
{
    LetGuiBreathe(fileLength);
    const fwpkg::HeaderFields h =
        fwpkg::ReadHeaderFields(Bytes(headerAndTable), static_cast<size_t>(headerAndTable.size()));
    if (h.count > fwpkg::kMaxImages) {
        return Refuse(g_stringClass->tooManyImages);
    }
    const quint64 tableEnd = static_cast<quint64>(fwpkg::TableEnd(version, h.count));
    // The bytes at hand may be fewer than the measured length when the file shrank meanwhile.
    if (fileLength < tableEnd || static_cast<quint64>(headerAndTable.size()) < tableEnd) {
        return Refuse(fwpkg::CutShortText());
    }
    if (fwpkg::HeaderCrc(Bytes(headerAndTable), version, h.count) != h.crc) {
        return Refuse(g_stringClass->crcError);
    }
    if (!ImagesInsidePackage(headerAndTable, version, h.count, fileLength)) {
        return Refuse(fwpkg::CutShortText());
    }
    if (const std::optional<QString> name = ImageLargerThanItsArea(headerAndTable, version, h.count)) {
        return Refuse(QStringLiteral("Image \"%1\" is larger than its burn size.").arg(*name));
    }
    if (packageName != nullptr) {
        const char* field = headerAndTable.constData() + fwpkg::kPackageNameOffset;
        const int length = static_cast<int>(qstrnlen(field, fwpkg::kPackageNameSize));
        *packageName = QString::fromLocal8Bit(field, length);
    }
    ParseEntries(version, path, images, headerAndTable, true);
    return QString();
}

void WarnOnTooManyLoaders(const QVector<BinFileInfo>& images)
{
    const auto loaders = std::count_if(images.cbegin(), images.cend(),
                                       [](const BinFileInfo& i) { return i.fileType == fwpkg::kTypeLoader; });
    if (loaders > kMaxLoaders) {
        fwpkg::ShowWarning(g_stringClass->tooManyLoaders);
    }
}

// Reads the header and, for a package, its entry table; never more than the table needs.
QByteArray ReadHeaderAndTable(QFile& file, qint64 fileLength, Version& version)
{
    QByteArray head(fwpkg::kFixedHeaderSize, '\0');
    const int got = static_cast<int>(std::max<qint64>(file.read(head.data(), head.size()), 0));
    head.truncate(got);
    version = fwpkg::DetectVersion(Bytes(head), static_cast<size_t>(got));
    if (version == Version::None) {
        return {};
    }
    const quint16 count = fwpkg::ReadHeaderFields(Bytes(head), static_cast<size_t>(got)).count;
    if (count > fwpkg::kMaxImages) {
        return head;  // refused from the header alone
    }
    const qint64 wanted = std::min(fwpkg::TableEnd(version, count), fileLength);
    if (wanted <= got || !file.seek(0)) {
        return head;
    }
    QByteArray buffer(static_cast<int>(wanted), '\0');
    buffer.truncate(static_cast<int>(std::max<qint64>(file.read(buffer.data(), wanted), 0)));
    return buffer;
}

}  // namespace

void ParseFwpkgEntriesV1(const QString& path, QVector<BinFileInfo>& images, const QByteArray& headerAndTable,
                         bool forBurning)
{
    ParseEntries(Version::V1, path, images, headerAndTable, forBurning);
}

void ParseFwpkgEntriesV2(const QString& path, QVector<BinFileInfo>& images, const QByteArray& headerAndTable,
                         bool forBurning)
{
    ParseEntries(Version::V2, path, images, headerAndTable, forBurning);
}

bool CheckFwpkgV1(const QByteArray& headerAndTable, quint64 fileLength, const QString& path,
                  QVector<BinFileInfo>& images)
{
    return CheckFwpkg(Version::V1, headerAndTable, fileLength, path, images, nullptr).isEmpty();
}

bool CheckFwpkgV2(const QByteArray& headerAndTable, quint64 fileLength, const QString& path,
                  QVector<BinFileInfo>& images, QString& packageName)
{
    return CheckFwpkg(Version::V2, headerAndTable, fileLength, path, images, &packageName).isEmpty();
}

namespace {
// The MCU family's chip type: it converts Intel HEX files and burns a plain image at its own size.
constexpr int kHexConvertingChipType = 28;
// The burn size a plain file gets when nobody gives one: the boards that erase an image's burn size
// before they write it erase at least this much, and never less than the whole file.
constexpr qint64 kPlainFileBurnSize = 0x200000;

QString PlainFileBurnSize(const QString& fileSize)
{
    const qint64 size = std::max<qint64>(kPlainFileBurnSize, StrToLongLong(fileSize));
    return QStringLiteral("0x") + QString::number(size, 16);
}

}  // namespace

void MakeSingleFileInfo(const QString& path, qint64 fileLength, QVector<BinFileInfo>& images)
{
    BinFileInfo info;
    info.filePath = path;
    info.fileName = QString();
    info.fileIndex = QStringLiteral("0");
    info.fileSize = NamedAsHexFile(path) ? GetHexDataSize(path) : QString::number(fileLength);
    info.burnAddr = QStringLiteral("0");
    info.burnSize = g_currentChipTypeId == kHexConvertingChipType ? info.fileSize : PlainFileBurnSize(info.fileSize);
    info.fileType = 1;
    info.listedFrom.fileLength = fileLength;
    images.append(info);
}

namespace {

bool NamedAsPackage(const QString& path)
{
    return QFileInfo(path).suffix().compare(QLatin1String("fwpkg"), Qt::CaseInsensitive) == 0;
}

// The dispatch step; `opened` tells whether the file could be opened at all.
QString DispatchBurnFile(const QString& path, QVector<BinFileInfo>& images, QString& packageName,
                         qint64 fileLength, bool& useMemoryImage, MemoryImage& memoryImage, bool& opened)
{
    useMemoryImage = false;
    QFile file(path);
    opened = file.open(QIODevice::ReadOnly);
    if (!opened) {
        return QStringLiteral("%1 cannot be opened: %2").arg(path, file.errorString());
    }
    Version version = Version::None;
    const QByteArray headerAndTable = ReadHeaderAndTable(file, fileLength, version);
    file.close();

    const quint64 length = static_cast<quint64>(std::max<qint64>(fileLength, 0));
    if (version != Version::None) {
        return CheckFwpkg(version, headerAndTable, length, path, images,
                          version == Version::V2 ? &packageName : nullptr);
    }
    // A key file beside the file marks it as encrypted: a failure to decrypt must never let the
    // ciphertext through as a plain image.
    QString refusal;
    switch (LoadEncryptedFwpkg(path, images, packageName, memoryImage, refusal)) {
    case EncryptedPackage::Decrypted:
        useMemoryImage = true;
        return refusal;
    case EncryptedPackage::Refused:
        return Refuse(refusal);
    case EncryptedPackage::NoKeyFile:
        break;
    }
    // A file named as a package that is none is damaged, not a plain image.
    if (NamedAsPackage(path)) {
        return Refuse(QStringLiteral("%1 is not a valid firmware package.").arg(QFileInfo(path).fileName()));
    }
    // Only the MCU family turns an Intel HEX file into the image it describes. Any other family would
    // send the file's text, cut to the size of its data, to address 0, and end with a pass.
    if (NamedAsHexFile(path) && g_currentChipTypeId != kHexConvertingChipType) {
        return Refuse(QStringLiteral("%1 is an Intel HEX file: this chip type burns binary images only. Convert it "
                                     "into one first (for example: objcopy -I ihex -O binary %1 image.bin).")
                          .arg(QFileInfo(path).fileName()));
    }
    MakeSingleFileInfo(path, fileLength, images);
    return QString();
}

}  // namespace

QString CheckFwpkgWithReason(const QByteArray& headerAndTable, quint64 fileLength, const QString& path,
                             QVector<BinFileInfo>& images, QString& packageName)
{
    const Version version =
        fwpkg::DetectVersion(Bytes(headerAndTable), static_cast<size_t>(headerAndTable.size()));
    if (version == Version::None) {
        return QStringLiteral("%1 is not a valid firmware package.").arg(QFileInfo(path).fileName());
    }
    return CheckFwpkg(version, headerAndTable, fileLength, path, images,
                      version == Version::V2 ? &packageName : nullptr);
}

bool ParseBurnFile(const QString& path, QVector<BinFileInfo>& images, QString& packageName, qint64 fileLength,
                   bool& useMemoryImage, MemoryImage& memoryImage)
{
    bool opened = false;
    DispatchBurnFile(path, images, packageName, fileLength, useMemoryImage, memoryImage, opened);
    return opened;
}

QString LoadBurnFileWithReason(const QString& path, QVector<BinFileInfo>& images, QString& packageName,
                               bool& useMemoryImage, MemoryImage& memoryImage)
{
    const QString clean = QDir::cleanPath(path);
    if (clean.isEmpty()) {
        return QStringLiteral("No burn file is given.");
    }
    qint64 fileLength = 0;
    {
        QFile file(clean);
        if (!file.open(QIODevice::ReadOnly)) {
            return QStringLiteral("%1 cannot be opened: %2").arg(path, file.errorString());
        }
        fileLength = file.size();
    }
    if (fileLength >= kMaxBurnFileLength) {
        return Refuse(QStringLiteral("%1 is 4 GiB or larger: too large to burn.").arg(QFileInfo(path).fileName()));
    }
    if (const QString tooLarge = BurnSources::TooLargeText(QFileInfo(path).fileName(), fileLength);
        !tooLarge.isEmpty()) {
        return Refuse(tooLarge);
    }
    bool opened = false;
    const QString refusal =
        DispatchBurnFile(path, images, packageName, fileLength, useMemoryImage, memoryImage, opened);
    if (opened) {
        WarnOnTooManyLoaders(images);
    }
    return refusal;
}

void LoadBurnFile(const QString& path, QVector<BinFileInfo>& images, QString& packageName, bool& useMemoryImage,
                  MemoryImage& memoryImage)
{
    LoadBurnFileWithReason(path, images, packageName, useMemoryImage, memoryImage);
}

void ParseBurnBuffer(const QString& path, QVector<BinFileInfo>& images, QString& packageName,
                     const MemoryImage& memoryImage)
{
    const char* data = reinterpret_cast<const char*>(memoryImage.data);
    const int length = data != nullptr ? static_cast<int>(std::min<quint64>(memoryImage.length, INT_MAX)) : 0;
    // Raw view: the bytes stay in the caller's buffer.
    const QByteArray bytes = QByteArray::fromRawData(data, length);
    const Version version = fwpkg::DetectVersion(Bytes(bytes), static_cast<size_t>(bytes.size()));
    if (version == Version::V1) {
        CheckFwpkgV1(bytes, static_cast<quint64>(length), path, images);
    } else if (version == Version::V2) {
        CheckFwpkgV2(bytes, static_cast<quint64>(length), path, images, packageName);
    } else {
        MakeSingleFileInfo(path, length, images);
    }
    WarnOnTooManyLoaders(images);
}
