#pragma once
// Value records handed between windows, the command line, the package reader and the controllers.
#include <QByteArray>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QVector>
#include <cstdint>

// What a row of the image list was read from, as its file was when it was read. A burn holds the file
// to this, not to the row's own fields, which a window lets the user edit: a package entry must still
// be in its place in the table and say the same (name, offset, size, address, burn size, type), and a
// plain file listed whole must still be as long.
struct ListedFrom {
    int entry = -1;          // the entry's place in its package's table; -1 when the row is no entry
    QByteArray entryText;    // that entry as the table held it (fwpkg::EntryAsListed)
    qint64 fileLength = -1;  // a plain file listed whole: its length then; -1 when not known

    bool operator==(const ListedFrom& other) const
    {
        return entry == other.entry && entryText == other.entryText && fileLength == other.fileLength;
    }
    bool operator!=(const ListedFrom& other) const { return !(*this == other); }
};

struct BinFileInfo {
    QString filePath;
    QString fileName;
    QString fileIndex;
    QString fileSize;
    QString burnAddr;
    QString burnSize;
    int fileType = 1;  // 0 marks a loader
    ListedFrom listedFrom;

    qint64 GetFileIndex() const;
    qint64 GetFileSize() const;
    uint32_t GetBurnAddr() const;
    uint32_t GetBurnSize() const;
};

using BinFileMap = QMap<int, BinFileInfo>;

struct UsbDeviceInfo {
    int vid = 0;
    int pid = 0;
    int usage = 0;
    int usagePage = 0;
    QString productName = QStringLiteral("");
    QString devicePathId = QStringLiteral("");
    QString usbLocation = QStringLiteral("");
};

struct JtagTargetInfo {
    QString targetFileJTAG;
    QString targetFileSWD;
    QString targetFileInfoJTAG;
    QString targetFileInfoSWD;
    QString targetTxtFile;
    QString targetElfFile;
    QString targetInfoElfFile;
};

struct IpConfigInfo {
    QString ip;
    QString netmask;
    QString gateway;
};

// One erasable flash area of the chip's "EraseConfig.xml": the id is the area's bit in an erase mask,
// the name is what the controller erases by.
struct EraseConfig {
    uint32_t id = 0;
    QString name;
};

// A decrypted firmware package held in memory; the window that loaded it owns the bytes.
struct MemoryImage {
    uint32_t length = 0;
    uint8_t* data = nullptr;
};

// One SLE device found by the dongle: a 32-byte record, byte 1 the address type, bytes 2 to 7 the
// address in the order it is written, every other byte zero. Copied and handed over whole.
struct SleDeviceInfo {
    static constexpr int kAddressBytes = 6;
    static constexpr int kRecordBytes = 32;

    uint8_t reserved = 0;
    uint8_t addressType = 0;
    uint8_t address[kAddressBytes] = {};
    uint8_t padding[kRecordBytes - 2 - kAddressBytes] = {};

    // Six two-digit upper-case hexadecimal numbers joined by ':'.
    QString AddressText() const;
    bool SameAddress(const SleDeviceInfo& other) const;
    const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(this); }
};
static_assert(sizeof(SleDeviceInfo) == SleDeviceInfo::kRecordBytes, "the record travels as 32 raw bytes");

Q_DECLARE_METATYPE(BinFileInfo)
Q_DECLARE_METATYPE(EraseConfig)
Q_DECLARE_METATYPE(SleDeviceInfo)
