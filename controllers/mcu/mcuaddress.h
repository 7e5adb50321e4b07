#pragma once
// Address rules of an MCU burn: number texts read strictly, the burn window of the main area, the
// SRAM range and how a debugger read maps an address to an area and an offset.
#include "engine/mcurecords.h"

#include <QString>

#include <cstdint>

namespace mcu {

constexpr uint32_t kBurnAlignment = 8;

// A number text as the file rows write it: "0x"/"0X" and hexadecimal digits, or decimal digits,
// surrounding white space allowed. False for anything else (an empty text, garbage, a value past
// 32 bits): such a text is never taken for 0.
bool ParseNumberText(const QString& text, uint32_t& value);

// The end of the burn window: the limit address when it is set, else the main area's end.
qint64 BurnLimit(uint32_t limitAddress, const MainAreaInfo& mainArea);
// [address, address + length) lies in [main start, limit).
bool InBurnWindow(uint32_t address, qint64 length, uint32_t mainStart, qint64 limit);

// The SRAM range includes both ends.
bool InSram(uint32_t address, const SramAddrInfo& sram);

// A debugger read: area 1 (the info area) from the info start on, else area 0 (the main area), and
// the offset inside that area.
struct FlashLocation {
    int area = 0;
    uint32_t offset = 0;
};
FlashLocation DebuggerReadLocation(uint32_t address, uint32_t infoStart, uint32_t mainStart);

}  // namespace mcu
