/*
 * Pins the byte layout that SleMsgCodec gives a report. SetBody stores one piece,
 * BuildReport(count, index) frames it, and GetReportLength tells whether the last build succeeded:
 * 64 or 0. Fixed byte strings guard against an error shared by codec and test, while the other
 * tests recompute the CRC with Crc16XmodemBitwise.
 */
#include "foundation/crc.h"
#include "foundation/slemsgcodec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// The length is read only after BuildReport, since it is 0 before the first build and after a
// refused one. A refused build becomes an empty vector.
std::vector<uint8_t> Report(SleMsgCodec& codec, int count, int index)
{
    const uint8_t* r = codec.BuildReport(count, index);
    if (r == nullptr) {
        return {};
    }
    return std::vector<uint8_t>(r, r + codec.GetReportLength());
}

TEST(SleMsgCodecReport, GoldenBytes)
{
    SleMsgCodec codec;
    EXPECT_EQ(codec.GetReportLength(), 0);
    const uint8_t body[] = {1, 2, 3};
    ASSERT_EQ(codec.SetBody(body, 3), 0);
    std::vector<uint8_t> expected(64, 0);
    const uint8_t head[] = {0x1F, 0x00, 0x01, 0x00, 0x00, 0x01, 0x02, 0x03, 0xE7, 0xC0};
    std::copy(std::begin(head), std::end(head), expected.begin());
    EXPECT_EQ(Report(codec, 1, 0), expected);
    EXPECT_EQ(codec.GetReportLength(), 64);

    const uint8_t ab[] = {'A', 'B'};
    // The same codec is reused with a shorter body: the first report ended its CRC at byte 9
    // (0xC0), and the second must have 0 there, so no stale bytes may remain.
    codec.SetBody(ab, 2);
    std::vector<uint8_t> second(64, 0);
    const uint8_t head2[] = {0x1F, 0x00, 0x03, 0x02, 0x00, 'A', 'B', 0x53, 0xE8};
    std::copy(std::begin(head2), std::end(head2), second.begin());
    EXPECT_EQ(Report(codec, 3, 2), second);
}

TEST(SleMsgCodecReport, LayoutForEveryPieceLength)
{
    for (int k = 0; k <= 57; ++k) {
        std::vector<uint8_t> body(k);
        for (int i = 0; i < k; ++i) {
            body[i] = static_cast<uint8_t>(0xA0 + i);
        }
        SleMsgCodec codec;
        codec.SetBody(body.data(), static_cast<uint16_t>(k));
        const std::vector<uint8_t> r = Report(codec, 300, 258);  // both wrap to their low byte
        ASSERT_EQ(r.size(), 64u) << k;
        EXPECT_EQ(r[0], 0x1F);
        EXPECT_EQ(r[1], 0);
        EXPECT_EQ(r[2], 300 & 0xFF);
        EXPECT_EQ(r[3], 258 & 0xFF);
        EXPECT_EQ(r[4], 0);
        EXPECT_TRUE(std::equal(body.begin(), body.end(), r.begin() + 5)) << k;
        const uint16_t crc = Crc16XmodemBitwise(r.data(), 5 + k);
        EXPECT_EQ(r[5 + k], crc & 0xFF) << k;
        EXPECT_EQ(r[6 + k], crc >> 8) << k;
        // At k = 57 the CRC takes bytes 62 and 63, so this range is empty and the report is
        // exactly full.
        EXPECT_TRUE(std::all_of(r.begin() + 7 + k, r.end(), [](uint8_t b) { return b == 0; })) << k;
    }
}

TEST(SleMsgCodecReport, BodyOverOnePieceBuildsNothing)
{
    std::vector<uint8_t> body(58, 0x55);
    SleMsgCodec codec;
    // The successful 57-byte build comes first so that the length has to fall back from 64 to 0 on
    // the refusal.
    codec.SetBody(body.data(), 57);
    ASSERT_NE(codec.BuildReport(), nullptr);
    codec.SetBody(body.data(), 58);
    EXPECT_EQ(codec.BuildReport(1, 0), nullptr);
    EXPECT_EQ(codec.GetReportLength(), 0);
}

TEST(SleMsgCodecReport, BodyIsACopyAndNullDataLeavesItEmpty)
{
    uint8_t data[] = {9, 8, 7};
    SleMsgCodec codec;
    codec.SetBody(data, 3);
    data[0] = 0;
    ASSERT_NE(codec.GetBody(), nullptr);
    EXPECT_EQ(codec.GetBody()[0], 9);
    EXPECT_EQ(codec.GetBodyLength(), 3);
    codec.SetBody(nullptr, 5);
    EXPECT_EQ(codec.GetBody(), nullptr);
    // A length without data is an empty piece, never a read through the null pointer.
    const std::vector<uint8_t> r = Report(codec, 1, 0);
    ASSERT_EQ(r.size(), 64u);
    const uint16_t crc = Crc16XmodemBitwise(r.data(), 5);
    EXPECT_EQ(r[5], crc & 0xFF);
    EXPECT_EQ(r[6], crc >> 8);
}

}  // namespace
