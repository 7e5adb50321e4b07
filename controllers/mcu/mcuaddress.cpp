/*
 * Turns number texts into 32-bit values and tests addresses against the burn window, the SRAM
 * range and the split between main and info area, widening to 64 bits where an end could pass 4
 * GiB.
 */
#include "controllers/mcu/mcuaddress.h"

namespace mcu {

bool ParseNumberText(const QString& text, uint32_t& value)
{
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        return false;
    }
    const bool hex = t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive);
    const QString digits = hex ? t.mid(2) : t;
    if (digits.isEmpty()) {
        return false;
    }
    // Checked by hand because toULongLong alone would also take a sign or a second "0x"; the 0x7F
    // test drops the non-ASCII digits that isDigit accepts.
    for (const QChar c : digits) {
        const bool ok = hex ? (c.isDigit() || (c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f')))
                            : (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
        if (!ok || c.unicode() > 0x7F) {
            return false;
        }
    }
    bool ok = false;
    const qulonglong v = digits.toULongLong(&ok, hex ? 16 : 10);
    // A value such as 0x100000000 still fits the 64-bit parse and is refused here. `value` stays
    // untouched on every failure.
    if (!ok || v > 0xFFFFFFFFull) {
        return false;
    }
    value = static_cast<uint32_t>(v);
    return true;
}

qint64 BurnLimit(uint32_t limitAddress, const MainAreaInfo& mainArea)
{
    if (limitAddress != 0) {
        return limitAddress;
    }
    return static_cast<qint64>(mainArea.startAddress) + static_cast<qint64>(mainArea.sizeKiB) * 1024;
}

bool InBurnWindow(uint32_t address, qint64 length, uint32_t mainStart, qint64 limit)
{
    // The end never passes the 32-bit address space, whatever the limit says.
    const qint64 end = static_cast<qint64>(address) + length;
    return address >= mainStart && length >= 0 && end <= limit && end <= (qint64(1) << 32);
}

bool InSram(uint32_t address, const SramAddrInfo& sram)
{
    return address >= sram.startAddress && address <= sram.endAddress;
}

// With an info start of 0x1000, address 0x1010 gives area 1, offset 0x10. An address below the
// info start must not lie under mainStart, or the unsigned offset wraps.
FlashLocation DebuggerReadLocation(uint32_t address, uint32_t infoStart, uint32_t mainStart)
{
    if (address >= infoStart) {
        return {1, address - infoStart};
    }
    return {0, address - mainStart};
}

}  // namespace mcu
