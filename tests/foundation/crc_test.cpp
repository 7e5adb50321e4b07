/*
 * Checks the table and bitwise CRC-16 forms against the known check value and against each other,
 * and the CRC-32 step against its own.
 */
#include "foundation/crc.h"

#include <QRandomGenerator>
#include <QVector>
#include <gtest/gtest.h>

namespace {
const uint8_t kCheck[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
}

TEST(Crc16, CheckValueBothForms)
{
    EXPECT_EQ(Crc16Xmodem(kCheck, 9), 0x31C3);
    EXPECT_EQ(Crc16XmodemBitwise(kCheck, 9), 0x31C3);
}

TEST(Crc16, EmptyNullAndNegativeGiveZero)
{
    EXPECT_EQ(Crc16Xmodem(nullptr, 5), 0);
    EXPECT_EQ(Crc16Xmodem(kCheck, 0), 0);
    EXPECT_EQ(Crc16XmodemBitwise(nullptr, 5), 0);
    EXPECT_EQ(Crc16XmodemBitwise(kCheck, 0), 0);
    EXPECT_EQ(Crc16XmodemBitwise(kCheck, -3), 0);
}

TEST(Crc16, FormsAgreeOnRandomBuffers)
{
    // The fixed seed gives the same buffers on each run, so a mismatch can be reproduced.
    QRandomGenerator rng(42);
    for (int len : {1, 2, 133, 1029, 8197}) {
        QVector<uint8_t> buf(len);
        for (auto& b : buf) {
            b = static_cast<uint8_t>(rng.bounded(256));
        }
        EXPECT_EQ(Crc16Xmodem(buf.data(), static_cast<unsigned>(len)), Crc16XmodemBitwise(buf.data(), len)) << len;
    }
}

TEST(Crc32, StepsGiveStandardCheckValue)
{
    // Crc32Step handles one byte only; the caller supplies the all-ones start and the final
    // inversion.
    uint32_t crc = 0xFFFFFFFFu;
    for (uint8_t b : kCheck) {
        crc = Crc32Step(crc, b);
    }
    EXPECT_EQ(~crc, 0xCBF43926u);
}
