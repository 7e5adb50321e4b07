/*
 * Converts between the bytes of a firmware package and plain structs, and holds the texts shared
 * by code that refuses packages. LayoutOf supplies the sizes that depend on the version, and the
 * table, CRC and entry functions build their offsets on it. A reader first calls DetectVersion,
 * then checks that TableEnd bytes are at hand, and only then calls HeaderCrc or ReadEntry, since
 * those two do no bounds checks of their own.
 */
#include "foundation/fwpkg_format.h"

#include "foundation/crc.h"
#include "platform/prompt.h"

#include <cstring>

namespace fwpkg {

namespace {
constexpr int kEntryFieldsSize = 20;  // five little-endian u32 after the name
}

Layout LayoutOf(Version version)
{
    if (version == Version::V1) {
        return {kFixedHeaderSize, 32 + kEntryFieldsSize, 32};
    }
    // Version::None lands here as well, so callers have to sort it out beforehand.
    return {kFixedHeaderSize + kPackageNameSize, 260 + kEntryFieldsSize, 260};
}

uint16_t ReadLe16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t ReadLe32(const uint8_t* p)
{
    // Each byte is widened to unsigned before its shift, so a top byte of 0x80 or more does not
    // reach an int's sign bit.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void WriteLe16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void WriteLe32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

HeaderFields ReadHeaderFields(const uint8_t* data, size_t available)
{
    // Working on a zeroed copy lets a short buffer be decoded without reading past it: with 8
    // bytes available, magic, crc and count are real and totalSize is 0.
    uint8_t head[kFixedHeaderSize] = {};
    if (data != nullptr) {
        std::memcpy(head, data, available < sizeof head ? available : sizeof head);
    }
    HeaderFields h;
    h.magic = ReadLe32(head);
    h.crc = ReadLe16(head + kCrcOffset);
    h.count = ReadLe16(head + kCountOffset);
    h.totalSize = ReadLe32(head + kTotalSizeOffset);
    return h;
}

Version DetectVersion(const uint8_t* data, size_t available)
{
    // Eight bytes are the least that hold both magic and count, which ends at offset 8.
    if (data == nullptr || available < 8) {
        return Version::None;
    }
    const HeaderFields h = ReadHeaderFields(data, available);
    if (h.count == kNoPackageCount) {
        return Version::None;
    }
    if (h.magic == kMagicV1) {
        return Version::V1;
    }
    if (h.magic >= kMagicV2First && h.magic <= kMagicV2Last) {
        return Version::V2;
    }
    return Version::None;
}

qint64 TableEnd(Version version, quint32 count)
{
    const Layout l = LayoutOf(version);
    // The product is formed in 64 bits, so a large count cannot overflow int. Three version 1
    // entries end at 12 + 3 * 52 = 168.
    return l.headerSize + static_cast<qint64>(l.entrySize) * count;
}

uint16_t HeaderCrc(const uint8_t* headerAndTable, Version version, quint32 count)
{
    const qint64 end = TableEnd(version, count);
    // The range starts after the magic and the CRC field, so the stored CRC is not part of its own
    // input.
    return Crc16Xmodem(headerAndTable + kCountOffset, static_cast<unsigned int>(end - kCountOffset));
}

namespace {

// The five numbers of an entry, after its name.
void ReadEntryFields(const uint8_t* f, Entry& entry)
{
    entry.fileIndex = ReadLe32(f);
    entry.fileSize = ReadLe32(f + 4);
    entry.burnAddr = ReadLe32(f + 8);
    entry.burnSize = ReadLe32(f + 12);
    entry.type = ReadLe32(f + 16);
}

void WriteEntryFields(uint8_t* f, const Entry& entry)
{
    WriteLe32(f, entry.fileIndex);
    WriteLe32(f + 4, entry.fileSize);
    WriteLe32(f + 8, entry.burnAddr);
    WriteLe32(f + 12, entry.burnSize);
    WriteLe32(f + 16, entry.type);
}

}  // namespace

Entry ReadEntry(const uint8_t* data, Version version, int index)
{
    const Layout l = LayoutOf(version);
    const uint8_t* e = data + l.headerSize + static_cast<qint64>(l.entrySize) * index;
    Entry entry;
    // The last byte of the name field counts as a terminator even when it is not zero.
    const int usable = l.nameSize - 1;
    const void* nul = std::memchr(e, 0, static_cast<size_t>(usable));
    // A name without a zero in its first nameSize - 1 bytes is cut there: 31 bytes in version 1,
    // 259 in version 2.
    const int nameLength = nul ? static_cast<int>(static_cast<const uint8_t*>(nul) - e) : usable;
    entry.name = QByteArray(reinterpret_cast<const char*>(e), nameLength);
    ReadEntryFields(e + l.nameSize, entry);
    return entry;
}

QByteArray EntryAsListed(const uint8_t* data, Version version, int index)
{
    const Entry e = ReadEntry(data, version, index);
    // The text is rebuilt from the decoded entry, so stray bytes behind the name's terminator do
    // not make two equal entries differ.
    QByteArray text = e.name;
    text.append('\0');
    uint8_t fields[kEntryFieldsSize];
    WriteEntryFields(fields, e);
    text.append(reinterpret_cast<const char*>(fields), sizeof fields);
    return text;
}

Entry EntryFromListed(const QByteArray& text)
{
    Entry entry;
    // The first zero is the end of the name, because ReadEntry stops names at a zero; later zeros
    // belong to the numbers. For "boot" the text has 4 + 1 + 20 = 25 bytes, which leaves exactly
    // the 20 needed.
    const int nul = text.indexOf('\0');
    if (nul < 0 || text.size() - nul - 1 < kEntryFieldsSize) {
        return entry;
    }
    entry.name = text.left(nul);
    ReadEntryFields(reinterpret_cast<const uint8_t*>(text.constData()) + nul + 1, entry);
    return entry;
}

QByteArray Utf8Prefix(const QString& text, int maxBytes)
{
    QByteArray utf8 = text.toUtf8();
    if (utf8.size() <= maxBytes) {
        return utf8;
    }
    // cut is the index of the first byte to drop, and it is valid because the text is longer than
    // maxBytes. With a limit of 4, "abc" plus a three-byte character has a continuation byte at
    // index 4, so cut moves back to the lead byte at 3 and "abc" remains.
    int cut = maxBytes;
    // Step back over continuation bytes (10xxxxxx) so the cut lands before a lead byte.
    while (cut > 0 && (static_cast<uint8_t>(utf8.at(cut)) & 0xC0) == 0x80) {
        --cut;
    }
    utf8.truncate(cut);
    return utf8;
}

void WriteEntry(uint8_t* entryStart, Version version, const QString& name, const Entry& values)
{
    const Layout l = LayoutOf(version);
    // Clearing the whole entry first gives the zero padding and, with the name held to nameSize -
    // 1 bytes, a terminator.
    std::memset(entryStart, 0, static_cast<size_t>(l.entrySize));
    const QByteArray bytes = Utf8Prefix(name, l.nameSize - 1);
    std::memcpy(entryStart, bytes.constData(), static_cast<size_t>(bytes.size()));
    WriteEntryFields(entryStart + l.nameSize, values);
}

QString EntryName(Version version, const QByteArray& raw)
{
    return version == Version::V1 ? QString::fromLocal8Bit(raw) : QString::fromUtf8(raw);
}

QString HexText(uint32_t value)
{
    return QStringLiteral("0x") + QString::number(value, 16);
}

void ShowWarning(const QString& text)
{
    platform::Warning(nullptr, QStringLiteral("warning"), text);
}

QString CutShortText()
{
    return QStringLiteral("The package is shorter than its entries say: it is cut short or damaged.");
}

QString TooLargeText()
{
    return QStringLiteral("The images make a package of 4 GiB or more: a package holds less than 4 GiB.");
}

}  // namespace fwpkg
