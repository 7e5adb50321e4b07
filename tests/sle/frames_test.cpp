// MUX frames, DIAG frames and command-id items: the byte examples of the upgrade, every length form of
// the item, round trips, refusals, and CRC failures.
#include "controllers/sle/diagcmdiditem.h"
#include "controllers/sle/mspdiaghead.h"
#include "controllers/sle/mspmuxpacket.h"

#include <QByteArray>
#include <gtest/gtest.h>

namespace {

using namespace EmbervoxCommon;

// QByteArray::fromHex skips characters that are not hex digits, so the examples may be grouped
// with spaces.
QByteArray Hex(const char* text)
{
    return QByteArray::fromHex(text);
}

// The pointer is good only as long as `bytes` lives and is not changed.
const uint8_t* U8(const QByteArray& bytes)
{
    return reinterpret_cast<const uint8_t*>(bytes.constData());
}

// Encodes `data` under id 1. The result is copied into a QByteArray because `item` ends with this
// function.
QByteArray EncodeItem(const QByteArray& data)
{
    DIAG_CMD_ID_CONVERT_PACKET_ENCAPSULATION_CLASS_0XF9 item;
    item.SetData(U8(data), static_cast<uint32_t>(data.size()));
    const uint8_t* encoded = item.Encode(1);
    return QByteArray(reinterpret_cast<const char*>(encoded), static_cast<int>(item.GetEncodedLength()));
}

// Nests the three layers from the inside out: the item goes behind the command id in a DIAG frame,
// and that goes into a MUX frame. Flags 3 give the MUX frame its header byte and its CRC. The
// outer objects are built from the inner ones' buffers, so all stay alive until the copy at the
// end.
QByteArray Frame(uint16_t commandId, const QByteArray& item)
{
    MSP_DIAG_HEAD_REQ_STRU_CLASS_0XF9 diag;
    diag.SetCommandId(commandId);
    diag.SetPayload(U8(item), static_cast<uint32_t>(item.size()));
    const uint8_t* d = diag.Build();
    MSP_MUX_PACKET_HEAD_STRU_CLASS_0XF9 mux;
    mux.SetFlags(3);
    mux.SetPayload(d, diag.GetLength());
    const uint8_t* m = mux.Build();
    return QByteArray(reinterpret_cast<const char*>(m), static_cast<int>(mux.GetFrameLength()));
}

TEST(SleUpgradeFrames, StartAndFinishCommandsByteForByte)
{
    const QByteArray item = EncodeItem(Hex("0100"));
    // 0x81 is id 1 with the high bit set, 0x82 the length 2 with the high bit set; then come the
    // two data bytes and two zeros.
    EXPECT_EQ(item, Hex("818201000000"));
    MSP_DIAG_HEAD_REQ_STRU_CLASS_0XF9 diag;
    diag.SetCommandId(0x0502);
    diag.SetPayload(U8(item), static_cast<uint32_t>(item.size()));
    const uint8_t* d = diag.Build();
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(d), static_cast<int>(diag.GetLength())), Hex("0205818201000000"));
    // The length field is little-endian: 0x000b is 11, which is 1 header byte, 8 bytes of DIAG
    // frame and 2 of CRC. With the 4 bytes in front the frame has 15.
    EXPECT_EQ(Frame(0x0502, item), Hex("af030b0025020581820100000056a7"));

    const QByteArray empty = EncodeItem(QByteArray());
    // No data still makes a full item of four bytes, with 0x80 as the length 0.
    EXPECT_EQ(empty, Hex("81800000"));
    EXPECT_EQ(Frame(0x0302, empty), Hex("af0309002502038180000015e2"));
}

TEST(SleUpgradeFrames, EveryLengthFormOfTheItemRoundTrips)
{
    struct Case {
        int length;
        QByteArray head;
        int zeros;
    };
    // Up to 127 the length shares its byte with the high bit. From 128 to 254 a count of 1 and one
    // length byte follow; from 255 it is a count of 2 and two bytes, low one first: 300 is 0x012c,
    // written 2c 01. Zeros at the end make up the difference, so an item is always its data plus
    // four bytes.
    const Case cases[] = {
        {1, Hex("8181"), 2},       {127, Hex("81ff"), 2},     {128, Hex("810180"), 1},
        {130, Hex("810182"), 1},   {254, Hex("8101fe"), 1},   {255, Hex("8102ff00"), 0},
        {300, Hex("81022c01"), 0}, {1997 + 12, Hex("8102d907"), 0},
    };
    for (const Case& c : cases) {
        QByteArray data(c.length, '\0');
        for (int i = 0; i < c.length; ++i) {
            // The values run from 0x30 to 0x6c and are never zero, so the closing zeros cannot be
            // mistaken for data.
            data[i] = static_cast<char>(0x30 + i % 61);
        }
        const QByteArray item = EncodeItem(data);
        ASSERT_EQ(item.size(), c.length + 4) << c.length;
        EXPECT_EQ(item.left(c.head.size()), c.head) << c.length;
        EXPECT_EQ(item.mid(c.head.size(), c.length), data) << c.length;
        EXPECT_EQ(item.right(c.zeros), QByteArray(c.zeros, '\0')) << c.length;

        DIAG_CMD_ID_CONVERT_PACKET_ENCAPSULATION_CLASS_0XF9 decoded;
        decoded.Decode(U8(item), static_cast<uint32_t>(item.size()));
        EXPECT_EQ(decoded.GetId(), 1);
        // The decoded length must leave out the closing zeros, although Decode was given them.
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(decoded.GetData()), static_cast<int>(decoded.GetDataLength())),
                  data)
            << c.length;
    }
}

TEST(SleUpgradeFrames, DecodeRefusesWhatIsNotThere)
{
    DIAG_CMD_ID_CONVERT_PACKET_ENCAPSULATION_CLASS_0XF9 item;
    // The item ends directly after its data: the closing zeros are not required for decoding.
    const QByteArray four = Hex("8184aabbccdd");
    item.Decode(U8(four), static_cast<uint32_t>(four.size()));
    EXPECT_EQ(item.GetId(), 1);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(item.GetData()), 4), Hex("aabbccdd"));

    struct Refused {
        const char* what;
        QByteArray bytes;
    };
    // The first two rows carry enough bytes, so only their form can be the reason to refuse them.
    // The others promise more than follows: 4 data bytes with 2 there, 300 with 200 there, and two
    // length bytes with none.
    const Refused refused[] = {
        {"one length byte below 127", Hex("81017e") + QByteArray(126, 'x')},
        {"five length bytes", Hex("8105ff0000000000") + QByteArray(300, 'x')},
        {"short form cut", Hex("8184aabb")},
        {"long form cut", Hex("81022c01") + QByteArray(200, 'x')},
        {"length bytes cut", Hex("8102")},
    };
    for (const Refused& r : refused) {
        // A good item is decoded first, so the checks also show that a refused one clears the data
        // held before.
        item.Decode(U8(four), static_cast<uint32_t>(four.size()));
        item.Decode(U8(r.bytes), static_cast<uint32_t>(r.bytes.size()));
        EXPECT_EQ(item.GetDataLength(), 0u) << r.what;
        EXPECT_EQ(item.GetData(), nullptr) << r.what;
    }
    // Data over 0xFFFF bytes is refused when set.
    QByteArray huge(0x10000, 'x');
    item.SetData(U8(huge), static_cast<uint32_t>(huge.size()));
    EXPECT_EQ(item.GetDataLength(), 0u);
}

TEST(SleUpgradeFrames, MuxParseReadsBuiltFramesAndChecksTheirCrc)
{
    const QByteArray frame = Frame(0x0306, EncodeItem(Hex("24090000 01000000 00000000 00040000")));
    MSP_MUX_PACKET_HEAD_STRU_CLASS_0XF9 mux;
    mux.Parse(U8(frame), static_cast<uint32_t>(frame.size()));
    ASSERT_TRUE(mux.WasParsed());
    EXPECT_TRUE(mux.IsCrcOk());
    // The MUX frame reads the id from the start of its payload, without a DIAG object.
    EXPECT_EQ(mux.GetCommandId(), 0x0306);
    MSP_DIAG_HEAD_REQ_STRU_CLASS_0XF9 diag;
    // The MUX payload still begins with the two id bytes; the DIAG layer takes them off and leaves
    // the item.
    diag.Parse(mux.GetPayload(), mux.GetPayloadLength());
    EXPECT_EQ(diag.GetCommandId(), 0x0306);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(diag.GetPayload()), static_cast<int>(diag.GetPayloadLength())),
              EncodeItem(Hex("24090000 01000000 00000000 00040000")));

    // One flipped bit anywhere in header byte, payload or CRC fails the check.
    for (int at = 4; at < frame.size(); ++at) {
        QByteArray damaged = frame;
        damaged[at] = static_cast<char>(damaged[at] ^ 0x10);
        MSP_MUX_PACKET_HEAD_STRU_CLASS_0XF9 check;
        check.Parse(U8(damaged), static_cast<uint32_t>(damaged.size()));
        EXPECT_FALSE(check.IsCrcOk()) << "byte " << at;
    }
}

TEST(SleUpgradeFrames, MuxParseRefusals)
{
    const QByteArray frame = Frame(0x0502, EncodeItem(Hex("0100")));
    MSP_MUX_PACKET_HEAD_STRU_CLASS_0XF9 mux;
    mux.Parse(U8(frame), static_cast<uint32_t>(frame.size() - 1));  // claims more than is there
    EXPECT_FALSE(mux.WasParsed());
    EXPECT_EQ(mux.GetPayloadLength(), 0u);
    // Only the first byte differs from a good frame, so the refusal must come from it.
    const QByteArray notMux = Hex("ae030b00") + frame.mid(4);
    mux.Parse(U8(notMux), static_cast<uint32_t>(notMux.size()));
    EXPECT_FALSE(mux.WasParsed());
    // Length 1 has room for the header byte alone, while flags 3 also call for two CRC bytes, so
    // at least 3 are needed.
    const QByteArray tooShortForTrailer = Hex("af030100 25");
    mux.Parse(U8(tooShortForTrailer), static_cast<uint32_t>(tooShortForTrailer.size()));
    EXPECT_FALSE(mux.WasParsed());

    // Flags 0: no header byte, no CRC, and the check passes.
    const QByteArray bare = Hex("af000400 0202 8180");
    mux.Parse(U8(bare), static_cast<uint32_t>(bare.size()));
    ASSERT_TRUE(mux.WasParsed());
    EXPECT_TRUE(mux.IsCrcOk());
    EXPECT_EQ(mux.GetCommandId(), 0x0202);
    EXPECT_EQ(mux.GetPayloadLength(), 4u);
}

TEST(SleUpgradeFrames, ExtendedHeaderAndOptionBytesFindThePayload)
{
    MSP_MUX_PACKET_HEAD_STRU_CLASS_0XF9 built;
    // A layout that Frame never produces: more bytes stand before the payload and one more byte
    // follows it.
    built.SetFlags(0x02 | 0x04 | 0x10);
    built.SetExtHeader(true);
    EXPECT_TRUE(built.HasExtHeader());
    const QByteArray payload = Hex("0205818201000000");
    built.SetPayload(U8(payload), static_cast<uint32_t>(payload.size()));
    const uint8_t* f = built.Build();
    ASSERT_NE(f, nullptr);
    // 4 + (1 + 1 + 28) + 8 + (2 + 1)
    ASSERT_EQ(built.GetFrameLength(), 45u);
    const QByteArray frame(reinterpret_cast<const char*>(f), 45);
    // A second object has to find the payload from the bytes alone, with nothing remembered from
    // building.
    MSP_MUX_PACKET_HEAD_STRU_CLASS_0XF9 parsed;
    parsed.Parse(U8(frame), 45);
    ASSERT_TRUE(parsed.WasParsed());
    EXPECT_TRUE(parsed.IsCrcOk());
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(parsed.GetPayload()), static_cast<int>(parsed.GetPayloadLength())),
              payload);
}

TEST(SleUpgradeFrames, BaseClassesAndEmptyHolderAnswerNothing)
{
    MSP_MUX_PACKET_HEAD_STRU_CLASS mux;
    EXPECT_EQ(mux.Build(), nullptr);
    EXPECT_EQ(mux.GetFrameLength(), 0u);
    EXPECT_FALSE(mux.IsCrcOk());
    MSP_DIAG_HEAD_REQ_STRU_CLASS diag;
    EXPECT_EQ(diag.Build(), nullptr);
    EXPECT_FALSE(diag.IsValid());
    // An empty holder can still be used through its arrow: the calls answer with null and 0, so a
    // caller needs no check for an item first.
    DiagCmdIdItemHolder empty;
    EXPECT_EQ(empty->Encode(1), nullptr);
    EXPECT_EQ(empty->GetEncodedLength(), 0u);
    DiagCmdIdItemHolder held(std::make_unique<DIAG_CMD_ID_CONVERT_PACKET_ENCAPSULATION_CLASS_0XF9>());
    EXPECT_NE(held->Encode(1), nullptr);
    // The holder passes the call on to the item it now owns; without data that item is four bytes
    // long.
    EXPECT_EQ(held->GetEncodedLength(), 4u);
}

}  // namespace
