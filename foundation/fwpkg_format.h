#pragma once
// Byte layout of the firmware package file, shared by the reader, the writer and the splitter.
//
// All numbers little-endian. Header: magic (4), CRC-16/XMODEM (2), count (2), totalSize (4); version 2
// adds a 260-byte package name. Then `count` entries: name (32 or 260 bytes), fileIndex, fileSize,
// burnAddr, burnSize, type (u32 each). The CRC covers offset 6 up to the end of the entry table.
// Images follow the table, each one followed by 16 zero bytes.
#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace fwpkg {

constexpr uint32_t kMagicV1 = 0xEFBEADDFu;
constexpr uint32_t kMagicV2First = 0xEFBEADD0u;
constexpr uint32_t kMagicV2Last = 0xEFBEADDEu;
constexpr uint32_t kMagicV2Written = 0xEFBEADDCu;
constexpr uint16_t kNoPackageCount = 0xFFFF;
constexpr int kMaxImages = 255;

constexpr int kCrcOffset = 4;
constexpr int kCountOffset = 6;
constexpr int kTotalSizeOffset = 8;
constexpr int kPackageNameOffset = 12;
constexpr int kPackageNameSize = 260;
constexpr int kFixedHeaderSize = 12;
constexpr int kImageGap = 16;  // zero bytes after every image

// Image types with a meaning to the reader and the writer.
constexpr int kTypeLoader = 0;
constexpr int kTypeDroppedForBurning = 16;
constexpr int kTypeKeptInFront28 = 28;
constexpr int kTypeKeptInFront29 = 29;

enum class Version { None, V1, V2 };

struct Layout {
    int headerSize;
    int entrySize;
    int nameSize;
};
Layout LayoutOf(Version version);  // V1: 12/52/32, otherwise 272/280/260

uint16_t ReadLe16(const uint8_t* p);
uint32_t ReadLe32(const uint8_t* p);
void WriteLe16(uint8_t* p, uint16_t v);
void WriteLe32(uint8_t* p, uint32_t v);

// The fixed 12 header bytes, zero-filled where the source had fewer.
struct HeaderFields {
    uint32_t magic = 0;
    uint16_t crc = 0;
    uint16_t count = 0;
    uint32_t totalSize = 0;
};
HeaderFields ReadHeaderFields(const uint8_t* data, size_t available);

// The version a header announces: a known magic with a count other than 0xFFFF, from at least 8 bytes.
Version DetectVersion(const uint8_t* data, size_t available);

// Offset just past the entry table of a package with `count` entries.
qint64 TableEnd(Version version, quint32 count);

// CRC-16/XMODEM over offset 6 to the table end; `headerAndTable` must hold TableEnd bytes.
uint16_t HeaderCrc(const uint8_t* headerAndTable, Version version, quint32 count);

struct Entry {
    QByteArray name;  // raw bytes up to the first zero, at most nameSize - 1
    uint32_t fileIndex = 0;
    uint32_t fileSize = 0;
    uint32_t burnAddr = 0;
    uint32_t burnSize = 0;
    uint32_t type = 0;
};
// Reads entry `index`; the caller guarantees that the entry lies within `data`.
Entry ReadEntry(const uint8_t* data, Version version, int index);
// Everything of entry `index` that decides what a burn sends (its name, offset, size, address, burn size
// and type), as one text two reads of the table can be compared by; the same guarantee as ReadEntry.
QByteArray EntryAsListed(const uint8_t* data, Version version, int index);
// The entry an EntryAsListed text holds (all zero where the text is too short).
Entry EntryFromListed(const QByteArray& text);
// An entry's name as the image lists show it (version 1 names are in the local code page).
QString EntryName(Version version, const QByteArray& raw);
// Writes a whole entry (name zero-padded, cut to nameSize - 1 bytes on a UTF-8 character boundary).
void WriteEntry(uint8_t* entryStart, Version version, const QString& name, const Entry& values);

// Cuts UTF-8 text to at most `maxBytes` bytes without splitting a character.
QByteArray Utf8Prefix(const QString& text, int maxBytes);

// "0x" and lower-case hexadecimal digits without leading zeros ("0x0" for zero).
QString HexText(uint32_t value);

// A warning box titled "warning" with one of the shared English texts.
void ShowWarning(const QString& text);

// The refusal of a package whose entry table or images reach past its end: it is cut short or damaged
// (a count above kMaxImages gets the shared "Too many images" text, which gives the limit).
QString CutShortText();
// The refusal of an image list that would make a package of 4 GiB or more.
QString TooLargeText();

}  // namespace fwpkg
