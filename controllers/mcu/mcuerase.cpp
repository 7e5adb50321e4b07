/*
 * Works out erase lengths and steps in 64-bit arithmetic, so that sums near 4 GiB are compared
 * before they are cut to 32 bits.
 */
#include "controllers/mcu/mcuerase.h"

namespace mcu {

namespace {
constexpr qint64 kAddressSpace = qint64(1) << 32;
}

qint64 RoundedEraseLength(qint64 length, int base)
{
    if (length < 0) {
        return -1;
    }
    qint64 rounded = length;
    if (base > 1 && length % base != 0) {
        // 5000 with base 4096: (1 + 1) * 4096 = 8192.
        rounded = (length / base + 1) * base;
    }
    return rounded >= kAddressSpace ? -1 : rounded;
}

QList<EraseStep> EraseSteps(uint32_t start, qint64 length)
{
    QList<EraseStep> steps;
    // A range may end exactly at 4 GiB. A -1 from RoundedEraseLength also ends here, with no
    // steps.
    if (length <= 0 || static_cast<qint64>(start) + length > kAddressSpace) {
        return steps;
    }
    qint64 address = start;
    qint64 left = length;
    // 0x18000 bytes from 0x1000 become {0x1000, 0x10000} and {0x11000, 0x8000}; exactly 0x10000
    // bytes make one full step and no rest.
    while (left > 0xFFFF) {
        steps.append({static_cast<uint32_t>(address), kEraseStep});
        address += kEraseStep;
        left -= kEraseStep;
    }
    if (left > 0) {
        steps.append({static_cast<uint32_t>(address), static_cast<uint32_t>(left)});
    }
    return steps;
}

}  // namespace mcu
