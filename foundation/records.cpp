/*
 * Reads the text fields of image rows as numbers and formats or compares device addresses.
 */
#include "foundation/records.h"

#include "foundation/globalhelpers.h"

#include <QStringList>

#include <algorithm>

// Text that is no number, or does not fit the type, reads as 0.
qint64 BinFileInfo::GetFileIndex() const { return StrToLongLong(fileIndex); }
qint64 BinFileInfo::GetFileSize() const { return StrToLongLong(fileSize); }
uint32_t BinFileInfo::GetBurnAddr() const { return StrToUInt(burnAddr); }
uint32_t BinFileInfo::GetBurnSize() const { return StrToUInt(burnSize); }

QString SleDeviceInfo::AddressText() const
{
    QStringList parts;
    for (uint8_t byte : address) {
        // Padded to two digits: 0x0a becomes "0A".
        parts.append(QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper());
    }
    return parts.join(QLatin1Char(':'));
}

bool SleDeviceInfo::SameAddress(const SleDeviceInfo& other) const
{
    // The address type is not compared.
    return std::equal(std::begin(address), std::end(address), std::begin(other.address));
}
