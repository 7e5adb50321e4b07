// The receive-buffer edits: cutting, echo removal, device text and the 'C' after EOT.
#include "controllers/wifi/wififrames.h"
#include "controllers/wifi/wifireceive.h"

#include <gtest/gtest.h>

namespace {

// Exercises the in-place edits of a receive buffer and the two scans that look for a 'C' request
// or the console mark. The buffer tests wrap their bytes in a zero-padded 64-byte store with a
// separate length. An edit receives the pointer and the length by reference, so both the bytes and
// the length can change. The tests then compare used(), the first length bytes, with what should
// be left.
struct Buffer {
    explicit Buffer(const QByteArray& bytes) : data(bytes.leftJustified(64, '\0')), length(bytes.size()) {}
    uint8_t* bytes() { return reinterpret_cast<uint8_t*>(data.data()); }
    QByteArray used() const { return data.left(length); }
    QByteArray data;
    int length;
};

TEST(WifiReceive, CuttingMovesTheTailDownAndZeroesTheEnd)
{
    Buffer b("abcdefgh");
    // Offset 2, count 3 takes out "cde": "fgh" moves down to offset 2 and the length drops from 8
    // to 5.
    EXPECT_TRUE(WifiReceive::CutBytes(b.bytes(), b.length, 2, 3));
    EXPECT_EQ(b.used(), QByteArray("abfgh"));
    EXPECT_EQ(b.data.mid(5, 3), QByteArray(3, '\0'));
    // Only 5 bytes are left and 3 + 3 = 6 runs past them, so the cut is refused, not shortened. A
    // refused cut must leave bytes and length alone.
    EXPECT_FALSE(WifiReceive::CutBytes(b.bytes(), b.length, 3, 3));
    EXPECT_FALSE(WifiReceive::CutBytes(b.bytes(), b.length, -1, 1));
    EXPECT_EQ(b.used(), QByteArray("abfgh"));
}

TEST(WifiReceive, AHeartbeatEchoInsideTextIsRemovedAndACutOffEchoIsWaitedFor)
{
    const QByteArray heartbeat = WifiFrames::HeartbeatBytes();
    const auto* pattern = reinterpret_cast<const uint8_t*>(heartbeat.constData());

    Buffer inText("erase " + heartbeat + "done");
    EXPECT_EQ(WifiReceive::RemoveEcho(inText.bytes(), inText.length, pattern, 18), WifiReceive::EchoResult::Removed);
    EXPECT_EQ(inText.used(), QByteArray("erase done"));

    // Only 10 of the 18 echo bytes are here. The length stays 6 + 10 = 16, so the rest can still
    // complete the echo.
    Buffer cutOff("erase " + heartbeat.left(10));
    EXPECT_EQ(WifiReceive::RemoveEcho(cutOff.bytes(), cutOff.length, pattern, 18), WifiReceive::EchoResult::Incomplete);
    EXPECT_EQ(cutOff.length, 16);

    // A full 18 bytes (5 + 13) go from offset 2, the 'y' bytes included, which leaves 2 of 20.
    Buffer damaged("ab" + QByteArray::fromHex("FFFF112200") + QByteArray(13, 'y'));  // 3 of 5 bytes match
    EXPECT_EQ(WifiReceive::RemoveEcho(damaged.bytes(), damaged.length, pattern, 18), WifiReceive::EchoResult::Removed);
    EXPECT_EQ(damaged.used(), QByteArray("ab"));

    Buffer plain("hello world");
    EXPECT_EQ(WifiReceive::RemoveEcho(plain.bytes(), plain.length, pattern, 18), WifiReceive::EchoResult::None);
    EXPECT_EQ(WifiReceive::RemoveEcho(plain.bytes(), plain.length, pattern, 0), WifiReceive::EchoResult::None);
}

TEST(WifiReceive, DeviceTextKeepsPrintableBytesWithoutAck)
{
    // The explicit length 11 covers every byte. 0x06, 0x01 and 0x80 are dropped, while 0x7F and
    // the backspace stay, leaving 8.
    const QByteArray raw = QByteArray("ok\x06\r\n\x01\x7F\x80\tx\b", 11);
    const QByteArray text = WifiReceive::PrintableOutput(reinterpret_cast<const uint8_t*>(raw.constData()), raw.size());
    EXPECT_EQ(text, QByteArray("ok\r\n\x7F\tx\b"));
}

TEST(WifiReceive, AfterEotOnlyARealReceiverRequestCounts)
{
    struct Case {
        QByteArray bytes;
        bool request;
    };
    // The neighbours of the 'C' decide: '3' or 'B' before it rejects it, '9' or 'z' does not. The
    // scan must go on after a rejected 'C', or "ABC\r\nC" would fail.
    const Case cases[] = {
        {"C", true},
        {"Cmd", true},                       // first byte
        {QByteArray("\x06" "C"), true},      // ACK before it
        {"ABC", false},                      // inside a word
        {"3C", false},
        {"9C", true},
        {"zC", true},
        {QByteArray("xC\x06"), false},       // ACK after it
        {"ABC\r\nC", true},                 // the text's C, then the request on a line of its own
        {"ABCC", false},                     // a C after a letter is taken as text
        {"ok", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WifiReceive::HasReadyRequest(reinterpret_cast<const uint8_t*>(c.bytes.constData()), c.bytes.size()),
                  c.request)
            << c.bytes.toHex().constData();
    }
}

TEST(WifiReceive, TheConsoleMarkIsDeadbeefLowByteFirst)
{
    const QByteArray prompt = QByteArray("\r\n# ") + QByteArray::fromHex("EFBEADDE");
    EXPECT_TRUE(WifiReceive::ContainsConsoleMark(reinterpret_cast<const uint8_t*>(prompt.constData()), prompt.size()));
    // The same four bytes in high-byte-first order must not match.
    const QByteArray other = QByteArray::fromHex("C8D7E6F5DEADBEEF");
    EXPECT_FALSE(WifiReceive::ContainsConsoleMark(reinterpret_cast<const uint8_t*>(other.constData()), other.size()));
}

}  // namespace
