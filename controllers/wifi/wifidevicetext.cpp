/*
 * Picks readable texts out of what the loader sends back: die id digits from an eFuse listing, and
 * version, date and time strings from a flash area. Layout numbers arrive as hexadecimal texts and
 * are converted where they are used. DecodeVersion follows each pointer through PointedOffset,
 * whose -1 for a bad pointer becomes an empty string in TextAt.
 */
#include "controllers/wifi/wifidevicetext.h"

#include "foundation/dataconvert.h"

#include <QSettings>
#include <QStringList>

namespace WifiDeviceText {

namespace {

constexpr int kDieIdWordPrefix = 6;  // "000000" of "0x000000AB"
constexpr int kFirstDieIdPart = 2;   // parts before it: the text before "Start bit 0x", the start bit

qint64 HexNumber(const QString& text)
{
    return StrToUIntBase(text, 16);
}

// The area offset a pointer at `at` names, or -1 when it points outside the area.
qint64 PointedOffset(const QByteArray& area, qint64 at, const VersionLayout& layout)
{
    qint64 address = 0;
    const qint64 length = HexNumber(layout.length);
    // Without byteReverse, or with a pointer length below 2, the address stays 0, which lies
    // inside the area only if the area starts at 0. With start "1000", the bytes 34 10 give 0x1034
    // and so offset 0x34.
    if (layout.byteReverse && length >= 2 && at >= 0 && at + 2 <= area.size()) {
        address = static_cast<uint8_t>(area[static_cast<int>(at)]) |
                  static_cast<uint8_t>(area[static_cast<int>(at + 1)]) << 8;
    }
    const qint64 offset = address - HexNumber(layout.startAddr);
    return offset >= 0 && offset < area.size() ? offset : -1;
}

QString TextAt(const QByteArray& area, qint64 offset)
{
    if (offset < 0) {
        return QString();
    }
    const QByteArray tail = area.mid(static_cast<int>(offset));
    // A text without a terminator runs to the end of the area.
    const int end = tail.indexOf('\0');
    return QString::fromLatin1(end < 0 ? tail : tail.left(end));
}

}  // namespace

QString ParseDieId(const QString& listing, int bitWidth)
{
    const QStringList parts = listing.split(QStringLiteral("0x"), Qt::KeepEmptyParts);
    const int wanted = bitWidth / 8;
    QString dieId;
    int taken = 0;
    // With bitWidth 16, "Start bit 0x0 0x000000AB 0x000000CD" gives "ABCD". Words of six
    // characters or fewer are skipped without counting, and a short listing gives a shorter id.
    for (int i = kFirstDieIdPart; i < parts.size() && taken < wanted; ++i) {
        const QString word = parts.at(i).trimmed();
        if (word.size() > kDieIdWordPrefix) {
            dieId += word.mid(kDieIdWordPrefix);
            ++taken;
        }
    }
    return dieId;
}

QStringList MissingVersionSettings(const QSettings& chipSettings)
{
    QStringList missing;
    for (const char* key : {"show_version/StartAddr", "show_version/StartSize", "show_version/VerLen",
                            "show_version/VerOffset"}) {
        const QString value = chipSettings.value(QLatin1String(key)).toString().trimmed();
        const bool nothingToRead = qstrcmp(key, "show_version/StartSize") == 0 && HexNumber(value) == 0;
        if (value.isEmpty() || nothingToRead) {
            missing.append(QLatin1String(key));
        }
    }
    return missing;
}

Version DecodeVersion(const QByteArray& area, const VersionLayout& layout)
{
    Version result;
    const qint64 pointerAt = HexNumber(layout.offset);
    const qint64 versionOffset = PointedOffset(area, pointerAt, layout);
    // The version text must start below the configured read size as well as inside the area.
    if (versionOffset < 0 || versionOffset >= HexNumber(layout.readSize)) {
        return result;
    }
    result.ok = true;
    result.version = TextAt(area, versionOffset);
    // With offset "4" the date pointer is at byte 16 and the time pointer at byte 20; a bad one
    // leaves ok true.
    result.date = TextAt(area, PointedOffset(area, 4 * pointerAt, layout));
    result.time = TextAt(area, PointedOffset(area, 5 * pointerAt, layout));
    return result;
}

}  // namespace WifiDeviceText
