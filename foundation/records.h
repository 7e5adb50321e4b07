#pragma once
// Value records handed between windows, the command line, the package reader and the controllers.
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QVector>
#include <cstdint>

struct BinFileInfo {
    QString filePath;
    QString fileName;
    QString fileIndex;
    QString fileSize;
    QString burnAddr;
    QString burnSize;
    int fileType = 1;  // 0 marks a loader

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
