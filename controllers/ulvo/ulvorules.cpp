/*
 * Sorts burn list entries by file type number and turns settings texts into values or yes-or-no
 * answers. FlashWorkOf builds on two of the others: IsBootEntry tells it whether an image goes to
 * flash, ParseBurnAddress where. DefaultBoardConfig relies on IsIpv4Address before it splits a
 * text. Nothing is kept between calls except the patterns, each built once on first use.
 */
#include "controllers/ulvo/ulvorules.h"

#include <QRegularExpression>
#include <QStringList>

namespace ulvo {

int ChipCodeFor(int chipType)
{
    switch (chipType) {
    case 22: return 0x30005;
    case 23: return 0x30006;
    case 24: return 0x30007;
    case 25: return 0x30008;
    case 26: return 0x30009;
    case 27: return 0x3000A;
    default: return 0x30005;
    }
}

bool IsBootEntry(int fileType)
{
    return fileType >= 40 && fileType <= 44;
}

int PartitionCodeOf(int fileType)
{
    switch (fileType) {
    case 46: return 1;
    case 47: return 2;
    case 48: case 49: return 3;
    case 50: case 51: return 4;
    default: return 0;
    }
}

// The pointers lead into the map's own values, so they hold only while the caller keeps that list
// alive and unchanged.
BootEntries FindBootEntries(const QMap<int, BinFileInfo>& list)
{
    BootEntries entries;
    for (auto it = list.constBegin(); it != list.constEnd(); ++it) {
        const int type = it.value().fileType;
        // The null test keeps the first match: with type 44 at key 1 and type 41 at key 5, key 1
        // wins.
        if ((type == 41 || type == 44) && entries.bootSpec == nullptr) {
            entries.bootSpec = &it.value();
        } else if ((type == 42 || type == 43) && entries.firstFile == nullptr) {
            entries.firstFile = &it.value();
        } else if (type == 40 && entries.secondFile == nullptr) {
            entries.secondFile = &it.value();
        }
    }
    return entries;
}

ImageFlashWork FlashWorkOf(const BinFileInfo& image)
{
    constexpr quint64 kSectorSize = 4096;
    uint32_t address = 0;
    if (IsBootEntry(image.fileType)) {
        return ImageFlashWork();
    }
    ImageFlashWork work = FlashBytesOf(image);
    if (!ParseBurnAddress(image.burnAddr, address)) {
        return KeptOutsideFlash(work.size);
    }
    work.address = address;
    // 4096 bytes at 0x10800 end at 0x117FF and so touch two sectors, 0x10000 and 0x11000.
    work.EraseSectors(address, work.size, kSectorSize);
    work.eraseWhy = QStringLiteral("the whole 4 KiB sectors its bytes cover");
    return work;
}

bool ParseBurnAddress(const QString& text, uint32_t& address)
{
    // At most eight digits keep toUInt within 32 bits, and group 2 leaves the prefix out of the
    // conversion.
    static const QRegularExpression hex(QStringLiteral("\\A(0[xX])?([0-9A-Fa-f]{1,8})\\z"));
    const QRegularExpressionMatch match = hex.match(text.trimmed());
    if (!match.hasMatch()) {
        return false;
    }
    address = match.captured(2).toUInt(nullptr, 16);
    return true;
}

bool IsIpv4Address(const QString& text)
{
    // The text is not trimmed, and \z, unlike $, refuses even a trailing newline, which would end
    // a console line early.
    static const QRegularExpression dotted(QStringLiteral("\\A([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})\\z"));
    const QRegularExpressionMatch match = dotted.match(text);
    if (!match.hasMatch()) {
        return false;
    }
    for (int i = 1; i <= 4; ++i) {
        if (match.captured(i).toInt() > 255) {
            return false;
        }
    }
    return true;
}

bool IsPlainAreaName(const QString& name)
{
    static const QRegularExpression plain(QStringLiteral("\\A[A-Za-z0-9_.\\-]+\\z"));
    return plain.match(name).hasMatch();
}

IpConfigInfo DefaultBoardConfig(const QString& hostAddress)
{
    IpConfigInfo config;
    if (!IsIpv4Address(hostAddress)) {
        return config;
    }
    // The check above guarantees four parts, so index 3 exists.
    QStringList parts = hostAddress.split(QLatin1Char('.'));
    const int last = parts.at(3).toInt();
    parts[3] = QString::number(last >= 254 ? 2 : last + 1);
    config.ip = parts.join(QLatin1Char('.'));
    parts[3] = QStringLiteral("1");
    config.gateway = parts.join(QLatin1Char('.'));
    config.netmask = QStringLiteral("255.255.254.0");
    return config;
}

}  // namespace ulvo
