#pragma once
// How the MCU erases a flash range: the length rounded up to the erase base, then, over the boot
// ROM's erase command, steps of at most 64 KiB.
#include <QList>

#include <cstdint>

namespace mcu {

constexpr uint32_t kEraseStep = 0x10000;

struct EraseStep {
    uint32_t address = 0;
    uint32_t length = 0;
};

inline bool operator==(const EraseStep& a, const EraseStep& b)
{
    return a.address == b.address && a.length == b.length;
}

// `length` rounded up to a multiple of `base` (a base below 2 leaves it as it is); -1 when the result
// does not fit 32 bits.
qint64 RoundedEraseLength(qint64 length, int base);

// The commands that erase [start, start + length): full 64 KiB steps while more than 0xFFFF bytes
// remain, then the rest. Empty when the length is 0 or the range runs past 4 GiB.
QList<EraseStep> EraseSteps(uint32_t start, qint64 length);

}  // namespace mcu
