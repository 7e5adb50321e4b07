#pragma once
// Texts the Wi-Fi family's loader produces that the host reads: the die id in the eFuse listing and
// the version area read back from flash (chip 7).
#include <QByteArray>
#include <QString>
#include <QStringList>

class QSettings;

namespace WifiDeviceText {

// The eFuse listing is "Start bit 0x<start>" followed by one "0x..." word per byte. The die id is
// the characters after the sixth of each word (its last two hex digits), for bitWidth / 8 words.
QString ParseDieId(const QString& listing, int bitWidth);

// Chip type 7 alone reads a version area: the one group show_version of its config_setting.ini names.
constexpr int kVersionChipType = 7;
// The keys of that group the chip's settings lack or leave empty (a read size of 0 counts as lacking):
// without them the version job would read nothing.
QStringList MissingVersionSettings(const QSettings& chipSettings);

// Where the texts of the version area are (all numbers are hexadecimal texts of the chip's settings).
struct VersionLayout {
    QString startAddr;    // flash address of the area
    QString readSize;     // bytes read back
    QString length;       // bytes of each pointer
    QString offset;       // offset of the version pointer; the date pointer is at 4x, the time at 5x
    bool byteReverse = false;  // pointers are 16-bit, low byte first; else every pointer is 0
};

struct Version {
    bool ok = false;  // false: the version pointer lies outside the area
    QString version;
    QString date;
    QString time;
};
// Texts are NUL-terminated and only ever read from inside `area`; a pointer outside it gives an
// empty date or time.
Version DecodeVersion(const QByteArray& area, const VersionLayout& layout);

}  // namespace WifiDeviceText
