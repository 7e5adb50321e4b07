/*
 * Derives the description path from an image path, then reads that file line by line into the job
 * and checks its CRC. ParsePackageIni() drives the reading: each piece yields at most one key, and
 * the FIRMWARE_CRC_SUM line also triggers a side read of the covered bytes, after which line
 * reading resumes where it stopped. Required values and the checksum are judged only after the
 * last line, so callers must test the result before using the job's fields.
 */
#include "app/upgrade/packagedescription.h"

#include "app/upgrade/multicastdatagram.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <cstring>

namespace UpgradeDlgClass {
namespace {

constexpr int kIniSuffixDropLength = 4;
// "INI_CRC_SUM=" is itself 12 bytes long. When that line directly follows the FIRMWARE_CRC_SUM
// line, the covered text ends just before the checksum's digits, which could not cover themselves.
constexpr int kCoveredBytesPastCrcLine = 12;
constexpr int kValueCapacity = 256;
constexpr int kPartitionsCapacity = 1024;

// Every key but PARTITIONS must be present, non-empty and free of "=".
struct DescriptionValues {
    QByteArray imageName;
    QByteArray imageSize;
    QByteArray firmwareVersion;
    QByteArray pcbVersion;
    QByteArray firmwareCrc;
    QByteArray iniCrc;
};

// A key found anywhere in a piece takes the text from just past "KEY=" as if the key began the piece;
// a key that does not begin its line therefore leaves part of the key, and its "=", in the value.
QByteArray ValueAfterKey(const QByteArray& piece, const char* key, int capacity)
{
    return piece.mid(static_cast<int>(std::strlen(key)) + 1).left(capacity);
}

// Accepts an optional 0x prefix and digits of either case: 0x1F gives 1 * 16 + 15 = 31. Empty
// text, a foreign character or a value over 32 bits fails and leaves value unchanged.
bool ParseHex32(const QString& text, uint32_t& value)
{
    QString digits = text;
    if (digits.startsWith(QLatin1String("0x")) || digits.startsWith(QLatin1String("0X"))) {
        digits.remove(0, 2);
    }
    if (digits.isEmpty()) {
        return false;
    }
    uint64_t result = 0;
    for (const QChar c : digits) {
        const int digit = QStringLiteral("0123456789abcdef").indexOf(c.toLower());
        if (digit < 0) {
            return false;
        }
        result = result * 16 + static_cast<uint64_t>(digit);
        if (result > 0xFFFFFFFFu) {
            return false;
        }
    }
    value = static_cast<uint32_t>(result);
    return true;
}

uint32_t HexOrZero(const QString& text)
{
    uint32_t value = 0;
    return ParseHex32(text, value) ? value : 0;
}

// "name,start-end,kind"; anything but exactly three fields leaves the slot as it is.
void FillPartitionSlot(const QString& entry, PartitionRecord& slot)
{
    const QStringList fields = entry.split(QLatin1Char(','), Qt::KeepEmptyParts);
    if (fields.size() != 3) {
        return;
    }
    const QByteArray name = fields.at(0).toUtf8();
    // The old name goes before the length check, so an entry whose name is too long leaves the
    // slot with a blank name and its range and kind untouched.
    std::memset(slot.name, 0, sizeof(slot.name));
    if (name.size() > kPartitionNameCapacity) {
        return;
    }
    std::memcpy(slot.name, name.constData(), static_cast<size_t>(name.size()));
    const QStringList range = fields.at(1).split(QLatin1Char('-'), Qt::KeepEmptyParts);
    if (range.size() != 2) {
        return;
    }
    slot.start = HexOrZero(range.at(0));
    slot.end = HexOrZero(range.at(1));
    slot.kind = fields.at(2) == QLatin1String("cover") ? kPartitionKindCover : kPartitionKindOther;
}

// Entries beyond the 32 slots of the table are ignored.
void ParsePartitions(const QByteArray& value, PartitionTable& partitions)
{
    // Empty parts are kept so that an entry's position stays its slot number: in "first||third"
    // the last entry belongs to slot 2, and the empty one, having one field instead of three,
    // leaves slot 1 alone.
    const QStringList entries = QString::fromUtf8(value).split(QLatin1Char('|'), Qt::KeepEmptyParts);
    for (int i = 0; i < entries.size() && i < kPartitionSlots; ++i) {
        FillPartitionSlot(entries.at(i), partitions[static_cast<size_t>(i)]);
    }
}

// The leading decimal digits as an unsigned 32-bit number; false when they do not fit.
bool LeadingDecimal(const QByteArray& text, uint32_t& value)
{
    uint64_t result = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            break;
        }
        result = result * 10 + static_cast<uint64_t>(c - '0');
        if (result > 0xFFFFFFFFu) {
            return false;
        }
    }
    value = static_cast<uint32_t>(result);
    return true;
}

// The "=" test catches a key that does not begin its line. With two spaces before
// "PCB_VERSION=1.0", cutting 12 characters leaves "N=1.0", which is rejected here.
bool IsWellFormed(const QByteArray& value)
{
    return !value.isEmpty() && !value.contains('=');
}

// The covered text: the file's first L bytes, L being 12 bytes past the current read position.
int ReadCoveredText(QFile& file, QByteArray& covered)
{
    // The line loop in ParsePackageIni() shares this QFile, so the position is saved first and
    // restored at the end. If the CRC line ends at byte 300, the covered length is 312.
    const qint64 resumeAt = file.pos();
    const qint64 length = resumeAt + kCoveredBytesPastCrcLine;
    if (length > kCoveredTextCapacity || !file.seek(length) || !file.seek(0)) {
        return kDescriptionMalformed;
    }
    covered = file.read(length);
    if (covered.isNull() && file.error() != QFileDevice::NoError) {
        return kDescriptionMalformed;
    }
    return file.seek(resumeAt) ? kDescriptionOk : kDescriptionMalformed;
}

}  // namespace

int MakeIniPath(const QByteArray& imagePath, QByteArray& descriptionPath)
{
    descriptionPath.clear();
    if (imagePath.isEmpty()) {
        return kDescriptionNoPath;
    }
    QByteArray path = imagePath;
    // "fw.bin" has a dot in its last four bytes, loses them and becomes "fw.ini"; "firmware" has
    // none there and becomes "firmware.ini".
    if (path.right(kIniSuffixDropLength).contains('.')) {
        path.chop(kIniSuffixDropLength);
    }
    path.append(".ini");
    if (path.size() > kPathCapacity) {
        return kDescriptionPathTooLong;
    }
    descriptionPath = path;
    return kDescriptionOk;
}

void TrimLineEnd(QByteArray& line)
{
    if (line.endsWith("\r\n")) {
        line.chop(2);
    } else if (line.endsWith('\n')) {
        line.chop(1);
    }
}

int ParsePackageIni(const QByteArray& descriptionPath, UpgradeJob& job)
{
    if (descriptionPath.isEmpty()) {
        return kDescriptionNoPath;
    }
    job.packageId.clear();
    job.productId.clear();
    job.partitions = PartitionTable{};
    const QString path = QDir::cleanPath(QString::fromUtf8(descriptionPath));
    if (path.isEmpty()) {
        return kDescriptionNoPath;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return kDescriptionCannotOpen;
    }

    DescriptionValues values;
    QByteArray covered;
    // readLine() stores at most one byte less than the size it is given and adds a zero byte. A
    // line longer than 511 bytes therefore arrives in several pieces, and each is searched for
    // keys on its own.
    char buffer[kDescriptionPieceSize + 1];
    while (!file.atEnd()) {
        const qint64 read = file.readLine(buffer, sizeof(buffer));
        if (read < 0) {
            return kDescriptionMalformed;
        }
        QByteArray piece(buffer, static_cast<int>(read));
        piece.truncate(piece.indexOf('\0') < 0 ? piece.size() : piece.indexOf('\0'));
        // The file is opened without QIODevice::Text, so CR LF endings arrive unchanged and have
        // to be cut here; otherwise they would end up in the values.
        TrimLineEnd(piece);

        // The first key in this chain that occurs anywhere in the piece takes it, so the order of
        // the tests matters when a value contains another key's name. A repeated key overwrites
        // the earlier value.
        if (piece.contains("IMAGE_NAME")) {
            values.imageName = ValueAfterKey(piece, "IMAGE_NAME", kValueCapacity);
        } else if (piece.contains("IMAGE_SIZE")) {
            values.imageSize = ValueAfterKey(piece, "IMAGE_SIZE", kValueCapacity);
        } else if (piece.contains("PACKAGE_ID")) {
            job.packageId = ValueAfterKey(piece, "PACKAGE_ID", kPackageIdCapacity);
        } else if (piece.contains("PRODUCT_ID")) {
            job.productId = ValueAfterKey(piece, "PRODUCT_ID", kProductIdCapacity);
        } else if (piece.contains("FIRMWARE_VERSION")) {
            values.firmwareVersion = ValueAfterKey(piece, "FIRMWARE_VERSION", kValueCapacity);
        } else if (piece.contains("PCB_VERSION")) {
            values.pcbVersion = ValueAfterKey(piece, "PCB_VERSION", kValueCapacity);
        } else if (piece.contains("FIRMWARE_CRC_SUM")) {
            values.firmwareCrc = ValueAfterKey(piece, "FIRMWARE_CRC_SUM", kValueCapacity);
            const int result = ReadCoveredText(file, covered);
            if (result != kDescriptionOk) {
                return result;
            }
        } else if (piece.contains("INI_CRC_SUM")) {
            values.iniCrc = ValueAfterKey(piece, "INI_CRC_SUM", kValueCapacity);
        } else if (piece.contains("PARTITIONS")) {
            ParsePartitions(ValueAfterKey(piece, "PARTITIONS", kPartitionsCapacity), job.partitions);
        }
    }

    const QByteArray required[] = {values.imageName,   values.imageSize,  values.firmwareVersion,
                                   values.pcbVersion,  values.firmwareCrc, values.iniCrc,
                                   job.packageId,      job.productId};
    for (const QByteArray& value : required) {
        if (!IsWellFormed(value)) {
            return kDescriptionMalformed;
        }
    }
    if (covered.isEmpty()) {
        return kDescriptionMalformed;
    }
    uint32_t expected = 0;
    if (!LeadingDecimal(values.iniCrc, expected) ||
        expected != Crc32(reinterpret_cast<const uint8_t*>(covered.constData()), static_cast<size_t>(covered.size()))) {
        return kDescriptionBadCrc;
    }
    return kDescriptionOk;
}

}  // namespace UpgradeDlgClass
