// Dongle messages: commands, reports of every piece length, received frames and items, and the device
// record. The byte examples come from the message format; CRCs are checked with an independent
// bit-by-bit CRC-16/XMODEM.
#include "foundation/crc.h"
#include "foundation/records.h"
#include "foundation/slemsgcodec.h"

#include <QByteArray>
#include <gtest/gtest.h>

#include <vector>

namespace {

// These tests check SleMsgCodec in both directions, plus the device record. Outgoing, items are
// added, a command is built from them, and the message is cut into 64-byte reports, each carrying
// up to 57 message bytes. Incoming, a frame is parsed for its length, id and body, and a body is
// split into type-length-value items. The helpers copy the codec's buffers into byte arrays, so
// that whole messages and reports can be compared with hex text.
QByteArray Bytes(const uint8_t* data, int length)
{
    return QByteArray(reinterpret_cast<const char*>(data), length);
}

QByteArray Hex(const char* text)
{
    return QByteArray::fromHex(text);
}

QByteArray Command(SleMsgCodec& codec, uint8_t group, uint8_t code)
{
    const uint8_t* message = codec.BuildCommand(group, code);
    // The length is read after the build because it stays 0 while items are only being added.
    return Bytes(message, static_cast<int>(codec.GetCommandLength()));
}

// The reports a message becomes, cut the way the transport cuts it.
QList<QByteArray> Reports(const QByteArray& message)
{
    QList<QByteArray> reports;
    // Rounds up: 57 bytes give 113 / 57 = 1 report, 58 bytes give 114 / 57 = 2.
    const int count = (message.size() + 56) / 57;
    for (int i = 0; i < count; ++i) {
        const QByteArray piece = message.mid(i * 57, 57);
        SleMsgCodec codec;
        codec.SetBody(reinterpret_cast<const uint8_t*>(piece.constData()), static_cast<uint16_t>(piece.size()));
        const uint8_t* report = codec.BuildReport(count, i);
        // A refused report becomes an empty array, which fails the callers' comparisons instead of
        // being dereferenced.
        reports.append(report == nullptr ? QByteArray() : Bytes(report, codec.GetReportLength()));
    }
    return reports;
}

TEST(SleMessages, EnableIsOneReportWithTheKnownCrc)
{
    SleMsgCodec codec;
    const QByteArray message = Command(codec, 1, 1);
    EXPECT_EQ(message, Hex("01010000"));
    const QList<QByteArray> reports = Reports(message);
    ASSERT_EQ(reports.size(), 1);
    // Five header bytes (1f 00, count 1, index 0, 00), the 4-byte message, the CRC 0x324F with its
    // low byte first, then 53 zeros: 5 + 4 + 2 + 53 = 64.
    EXPECT_EQ(reports[0], Hex("1f00010000010100004f32") + QByteArray(53, '\0'));
}

TEST(SleMessages, UpgradeStartMessageAndItsReport)
{
    SleMsgCodec codec;
    const uint8_t zero[2] = {0, 0};
    const QByteArray mux = Hex("af030b0025020581820100000056a7");
    const uint8_t muxLength[2] = {static_cast<uint8_t>(mux.size()), 0};
    EXPECT_TRUE(codec.AddItem(1, zero, 1));
    EXPECT_TRUE(codec.AddItem(2, zero, 2));
    EXPECT_TRUE(codec.AddItem(3, zero, 2));
    EXPECT_TRUE(codec.AddItem(4, zero, 1));
    EXPECT_TRUE(codec.AddItem(5, muxLength, 2));
    EXPECT_TRUE(codec.AddItem(6, reinterpret_cast<const uint8_t*>(mux.constData()), static_cast<uint16_t>(mux.size())));
    const QByteArray message = Command(codec, 3, 7);
    // The length field 29 00 is 41, the items without the 4-byte message header. Each item is a
    // type byte, a two-byte little-endian length and the value: 4 + 5 + 5 + 4 + 5 + 18 = 41.
    EXPECT_EQ(message, Hex("030729000101000002020000000302000000040100000502000f00060f00") + mux);
    EXPECT_EQ(message.size(), 45);
    const QList<QByteArray> reports = Reports(message);
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0], Hex("1f00010000") + message + Hex("dc0c") + QByteArray(12, '\0'));
}

TEST(SleMessages, AfterABuildTheNextItemsStartAFreshMessage)
{
    SleMsgCodec codec;
    const uint8_t v = 7;
    codec.AddItem(1, &v, 1);
    EXPECT_EQ(Command(codec, 2, 1), Hex("0201040001010007"));
    // The item of the previous build is spent, so this message has length 0.
    EXPECT_EQ(Command(codec, 1, 13), Hex("010d0000"));
    // A null value is accepted when its length is 0; the item is then just its 3-byte header.
    codec.AddItem(9, nullptr, 0);
    EXPECT_EQ(Command(codec, 1, 2), Hex("01020300090000"));
}

TEST(SleMessages, ItemsNeverOverrunTheMessageLength)
{
    SleMsgCodec codec;
    // With its 3-byte item header this value fills the body to 0xFFFF, the most a 16-bit length
    // can state. Even a one-byte item no longer fits after it.
    std::vector<uint8_t> big(0xFFFF - 3, 0xAB);
    EXPECT_TRUE(codec.AddItem(6, big.data(), static_cast<uint16_t>(big.size())));
    EXPECT_FALSE(codec.AddItem(1, big.data(), 1));
    EXPECT_FALSE(codec.AddItem(1, nullptr, 5));
    EXPECT_EQ(codec.GetCommandLength(), 0u);
    Command(codec, 3, 7);
    // Header and full body make 65539 bytes, more than 16 bits hold, so the command length needs a
    // wider type.
    EXPECT_EQ(codec.GetCommandLength(), 4u + 0xFFFFu);
}

TEST(SleMessages, ReportsOfEveryPieceLength)
{
    // The lengths sit on and around multiples of 57, where the number of reports changes: 57 fits
    // in one, 58 needs two, 114 fits in two, 115 needs three.
    for (int length : {1, 4, 56, 57, 58, 113, 114, 115, 183, 1000}) {
        QByteArray message(length, '\0');
        for (int i = 0; i < length; ++i) {
            // The step of 7 repeats only after 256 bytes, so neighbouring pieces differ and a
            // wrong offset or order shows up.
            message[i] = static_cast<char>(i * 7 + 1);
        }
        const QList<QByteArray> reports = Reports(message);
        ASSERT_EQ(reports.size(), (length + 56) / 57) << length;
        QByteArray joined;
        for (int i = 0; i < reports.size(); ++i) {
            const QByteArray& r = reports[i];
            ASSERT_EQ(r.size(), 64);
            const int k = qMin(57, length - i * 57);
            EXPECT_EQ(r.left(5), Hex("1f00") + QByteArray(1, static_cast<char>(reports.size())) +
                                     QByteArray(1, static_cast<char>(i)) + QByteArray(1, '\0'));
            // The CRC covers the five header bytes and the piece, not the zeros behind. It follows
            // the piece directly, so in a short last report it moves forward: for a 1-byte piece
            // it is at offsets 6 and 7.
            const uint16_t crc = Crc16XmodemBitwise(reinterpret_cast<const uint8_t*>(r.constData()), 5 + k);
            EXPECT_EQ(static_cast<uint8_t>(r.at(5 + k)), crc & 0xFF) << length << " piece " << i;
            EXPECT_EQ(static_cast<uint8_t>(r.at(6 + k)), crc >> 8) << length << " piece " << i;
            // The zeros fill what is left of the 64 bytes; a full 57-byte piece leaves none.
            EXPECT_EQ(r.mid(7 + k), QByteArray(57 - k, '\0'));
            joined.append(r.mid(5, k));
        }
        EXPECT_EQ(joined, message) << length;
    }
}

TEST(SleFrames, AFrameIsCompleteOnlyWithItsTwoLastBytes)
{
    SleMsgCodec codec;
    // Five report header bytes, four message header bytes and the 4-byte body the length field 04
    // 00 announces make 13. The frame counts as complete only with two more, 15.
    const QByteArray thirteen = Hex("1f00010000010104007f010000");
    codec.ParseResponse(reinterpret_cast<const uint8_t*>(thirteen.constData()), 13);
    EXPECT_EQ(codec.GetResponseLength(), 0u);
    const QByteArray fifteen = thirteen + Hex("aaaa");
    codec.ParseResponse(reinterpret_cast<const uint8_t*>(fifteen.constData()), 15);
    EXPECT_EQ(codec.GetResponseLength(), 15u);
    EXPECT_EQ(codec.GetResponseId(), 0x0101);
    EXPECT_TRUE(codec.IsCrcOk());
    EXPECT_EQ(Bytes(codec.GetBody(), codec.GetBodyLength()), Hex("7f010000"));
    // The id reads group then code.
    const QByteArray search = Hex("1f00010000010d0000aaaa");
    codec.ParseResponse(reinterpret_cast<const uint8_t*>(search.constData()), search.size());
    // The bytes 01 0d give 0x0D01: the group is the low byte and the code the high one. The
    // earlier 0x0101 could not show that order.
    EXPECT_EQ(codec.GetResponseId(), 0x0D01);
}

TEST(SleFrames, NoFrameFromShortOrForeignBytes)
{
    SleMsgCodec codec;
    const QByteArray good = Hex("1f00010000010d0000aaaa");
    codec.ParseResponse(reinterpret_cast<const uint8_t*>(good.constData()), good.size());
    // A good frame is parsed first, so the zeros below prove that a failed parse also clears the
    // previous result.
    ASSERT_EQ(codec.GetResponseLength(), 11u);
    const QByteArray foreign = Hex("2000010000010d0000aaaa");
    codec.ParseResponse(reinterpret_cast<const uint8_t*>(foreign.constData()), foreign.size());
    EXPECT_EQ(codec.GetResponseLength(), 0u);
    // Eight of the eleven bytes: the cut falls inside the message header, before its length field
    // is complete.
    codec.ParseResponse(reinterpret_cast<const uint8_t*>(good.constData()), 8);
    EXPECT_EQ(codec.GetResponseLength(), 0u);
    codec.ParseResponse(nullptr, 100);
    EXPECT_EQ(codec.GetResponseLength(), 0u);
}

TEST(SleItems, StatusAndListsAndCutItems)
{
    SleMsgCodec codec;
    const QByteArray status = Hex("7f010000");
    std::vector<SleTlvItem> items =
        codec.ParseItems(reinterpret_cast<const uint8_t*>(status.constData()), static_cast<uint16_t>(status.size()));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].type, 0x7F);
    EXPECT_EQ(items[0].length, 1);
    EXPECT_EQ(items[0].value[0], 0);

    // Three items: 02 with one byte, 03 with six, 04 with none. The empty one is still listed.
    const QByteArray report = Hex("020100010306000a1b2c3d4e5f040000");
    items = codec.ParseItems(reinterpret_cast<const uint8_t*>(report.constData()), static_cast<uint16_t>(report.size()));
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[1].type, 3);
    EXPECT_EQ(Bytes(items[1].value, items[1].length), Hex("0a1b2c3d4e5f"));
    EXPECT_EQ(items[2].length, 0);

    // A value that claims more than is there ends the list; what came before stays.
    const QByteArray cut = Hex("7f0100000609000102");
    items = codec.ParseItems(reinterpret_cast<const uint8_t*>(cut.constData()), static_cast<uint16_t>(cut.size()));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].type, 0x7F);
    EXPECT_TRUE(codec.ParseItems(nullptr, 0).empty());
}

TEST(SleDeviceRecord, ThirtyTwoBytesAddressTextAndComparison)
{
    SleDeviceInfo a;
    a.addressType = 1;
    const uint8_t address[6] = {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};
    std::copy(address, address + 6, a.address);
    // The address type is the second byte and the address starts at offset 2; 24 zeros fill the
    // record up to 32.
    EXPECT_EQ(Bytes(a.Bytes(), 32), Hex("0001") + Hex("0a1b2c3d4e5f") + QByteArray(24, '\0'));
    EXPECT_EQ(a.AddressText(), QStringLiteral("0A:1B:2C:3D:4E:5F"));
    SleDeviceInfo b = a;
    b.addressType = 0;
    // The address type takes no part in the comparison, while a change in the last address byte
    // alone is enough to tell two devices apart.
    EXPECT_TRUE(a.SameAddress(b));
    b.address[5] = 0x60;
    EXPECT_FALSE(a.SameAddress(b));
}

}  // namespace
