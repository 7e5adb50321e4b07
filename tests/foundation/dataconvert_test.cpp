/*
 * Pins down the exact results of the text, number and byte conversions behind the settings and
 * data views, including what they return and leave untouched on bad input. Most tests call one
 * function with literal values and need no setup. The last two groups depend on process-wide
 * state: the EMBERVOX_COM_DIR variable and the global chip table. Their fixtures save that state
 * before each test and put it back afterwards, so the tests can run in any order.
 */
#include "common/test_support.h"
#include "foundation/chiptype.h"
#include "foundation/configure_dir.h"
#include "foundation/dataconvert.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Takes an explicit length so that zero bytes survive the copy. n must not exceed the vector's
// size.
QByteArray Bytes(const std::vector<uint8_t>& v, int n)
{
    return QByteArray(reinterpret_cast<const char*>(v.data()), n);
}

TEST(DataConvert, ParityAndFlowControlTexts)
{
    EXPECT_EQ(ParityToText(0), QStringLiteral("None"));
    EXPECT_EQ(ParityToText(2), QStringLiteral("Even"));
    EXPECT_EQ(ParityToText(3), QStringLiteral("Odd"));
    // Codes without a text of their own fall back to "None", and unknown or wrongly cased texts
    // fall back to code 0.
    for (int code : {1, 4, 5, -1}) {
        EXPECT_EQ(ParityToText(code), QStringLiteral("None")) << code;
    }
    EXPECT_EQ(TextToParity(QStringLiteral("Odd")), 3);
    EXPECT_EQ(TextToParity(QStringLiteral("Even")), 2);
    EXPECT_EQ(TextToParity(QStringLiteral("odd")), 0);
    EXPECT_EQ(TextToParity(QStringLiteral("Mark")), 0);
    const QStringList parity = GetParityList();
    ASSERT_EQ(parity, QStringList({"Odd", "Even", "None"}));
    // Each text offered must survive the way to its code and back, or a stored choice would come
    // back as another one.
    for (const QString& text : parity) {
        EXPECT_EQ(ParityToText(TextToParity(text)), text);
    }

    const QStringList flow = GetFlowCtrlList();
    ASSERT_EQ(flow, QStringList({"None", "Hardware", "OnlyRts", "OnlyCts"}));
    // Here the position in the list is the code itself, so reordering the list would change what
    // stored codes mean.
    for (int i = 0; i < flow.size(); ++i) {
        EXPECT_EQ(TextToFlowCtrl(flow.at(i)), i);
        EXPECT_EQ(FlowCtrlToText(i), flow.at(i));
    }
    EXPECT_EQ(FlowCtrlToText(4), QStringLiteral("None"));
    EXPECT_EQ(TextToFlowCtrl(QStringLiteral("hardware")), 0);
}

TEST(DataConvert, NumberTexts)
{
    EXPECT_EQ(StrToUInt(QStringLiteral("0x1F")), 31u);
    // Only the lower-case prefix is accepted. Failure is reported as 0, so callers can't tell it
    // from a real zero.
    EXPECT_EQ(StrToUInt(QStringLiteral("0X1F")), 0u);
    // This is 2^32, one more than 32 bits hold. 4294967295 below is the largest value that
    // converts.
    EXPECT_EQ(StrToUInt(QStringLiteral("4294967296")), 0u);
    EXPECT_EQ(StrToUIntBase(QStringLiteral("ff"), 16), 255u);
    EXPECT_EQ(StrToUIntBase(QStringLiteral("777"), 8), 511u);
    EXPECT_EQ(StrToUIntBase(QStringLiteral("19"), 8), 0u);
    EXPECT_EQ(StrToUIntBase(QStringLiteral("4294967295"), 10), 4294967295u);
    EXPECT_EQ(StrToUIntBase(QString(), 10), 0u);
}

TEST(DataConvert, HexTextToBytes)
{
    // One row of the table: the text, the expected return value, the expected count and the bytes
    // that must be at the start of the buffer. Where bytes is empty, the buffer is not compared.
    struct Case {
        const char* what;
        QString text;
        int result;
        int count;  // -7: not written
        QByteArray bytes;
    };
    const QString digits4096(4096, QLatin1Char('7'));
    // The count is the number of bytes the text needs, set before the digits are checked: "A1ZZ"
    // fails with count 2 and A1 already stored. An odd text gives its first digit a byte alone, so
    // "ABC" becomes 0A BC. A bad character in that first place becomes 00 and still succeeds,
    // while a bad digit in a pair fails.
    const Case cases[] = {
        {"blanks removed, mixed case", QStringLiteral("A1 b2 C3"), 0, 3, QByteArray("\xA1\xB2\xC3")},
        {"odd length: first digit alone", QStringLiteral("ABC"), 0, 2, QByteArray("\x0A\xBC")},
        {"odd length: first character no digit", QStringLiteral("G01"), 0, 2, QByteArray("\x00\x01", 2)},
        {"bad digit in a pair", QStringLiteral("1G"), -1, 1, QByteArray()},
        {"bad pair after good ones", QStringLiteral("A1ZZ"), -1, 2, QByteArray("\xA1")},
        {"tab is not removed", QStringLiteral("\t1"), -1, 1, QByteArray()},
        {"empty", QString(), -1, -7, QByteArray()},
        {"only blanks", QStringLiteral("   "), -1, -7, QByteArray()},
        {"2048 bytes", digits4096, 0, 2048, QByteArray(2048, '\x77')},
        {"2049 bytes", digits4096 + QLatin1Char('7'), -1, 2049, QByteArray()},
        {"text too long", QString(65539, QLatin1Char('0')), -1, -7, QByteArray()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Buffer and count are reset for each case, so a result left by the previous one can't
        // satisfy a check.
        std::vector<uint8_t> out(2048, 0xEE);
        int count = -7;
        EXPECT_EQ(HexTextToBytes(c.text, out.data(), static_cast<int>(out.size()), count), c.result);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(Bytes(out, c.bytes.size()), c.bytes);
    }
}

TEST(DataConvert, HexTextToBytesRespectsCapacity)
{
    // The buffer has three bytes but the calls are told two, so the third shows any write past the
    // stated capacity. Eight digits need 4 bytes and are refused before the first is stored; four
    // digits fit exactly.
    std::vector<uint8_t> out(3, 0xEE);
    int count = -7;
    EXPECT_EQ(HexTextToBytes(QStringLiteral("A1B2C3D4"), out.data(), 2, count), -1);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(Bytes(out, 3), QByteArray("\xEE\xEE\xEE")) << "nothing written past the capacity";
    EXPECT_EQ(HexTextToBytes(QStringLiteral("A1B2"), out.data(), 2, count), 0);
    EXPECT_EQ(Bytes(out, 3), QByteArray("\xA1\xB2\xEE"));

    // With no destination the call fails before it sets the count.
    count = -7;
    EXPECT_EQ(HexTextToBytes(QStringLiteral("A1"), nullptr, 2048, count), -1);
    EXPECT_EQ(count, -7);
}

TEST(DataConvert, BytesToHexText)
{
    const uint8_t bytes[] = {0x0F, 0xA0, 0x5C};
    QString text = QStringLiteral("rx: ");
    EXPECT_EQ(BytesToHexText(bytes, 2, text), 0);
    EXPECT_EQ(text, QStringLiteral("rx: 0F A0"));
    // Text is appended, and blanks go only between the bytes of one call. The second call
    // therefore joins directly: A0 and 5C become A05C.
    EXPECT_EQ(BytesToHexText(bytes + 2, 1, text), 0);
    EXPECT_EQ(text, QStringLiteral("rx: 0F A05C"));
    // An empty or null input fails and leaves the text as it was.
    EXPECT_EQ(BytesToHexText(bytes, 0, text), -1);
    EXPECT_EQ(BytesToHexText(nullptr, 2, text), -1);
    EXPECT_EQ(text, QStringLiteral("rx: 0F A05C"));
}

TEST(DataConvert, ByteTests)
{
    for (int c = 0; c < 256; ++c) {
        // Besides 32 to 127 the function accepts backspace, tab, line feed and carriage return.
        // Note that 127 counts as printable.
        const bool printable = (c >= 32 && c <= 127) || c == 8 || c == 9 || c == 10 || c == 13;
        EXPECT_EQ(IsPrintableChar(static_cast<uint8_t>(c)), printable) << c;
    }
    const uint8_t buf[] = {0x43, 0x00, 0x06};
    EXPECT_TRUE(ContainsByte(buf, 3, 0x06));
    EXPECT_TRUE(ContainsByte(buf, 3, 0x43));
    // 0x06 is the third byte, so a length of 2 must not find it.
    EXPECT_FALSE(ContainsByte(buf, 2, 0x06));
    EXPECT_FALSE(ContainsByte(buf, 0, 0x43));
    EXPECT_FALSE(ContainsByte(nullptr, 3, 0x43));
    // 0x43 is the first byte, so a scan would return true at once. False shows that the length
    // itself was rejected.
    EXPECT_FALSE(ContainsByte(buf, 0x10000000u, 0x43));  // refused before anything is read
}

TEST(DataConvert, EncodeWithCodec)
{
    EXPECT_EQ(EncodeWithCodec(QStringLiteral("中文.hex"), QStringLiteral("gbk")), QByteArray("\xD6\xD0\xCE\xC4.hex"));
    EXPECT_EQ(EncodeWithCodec(QStringLiteral("中"), QStringLiteral("UTF-8")), QByteArray("\xE4\xB8\xAD"));
    // The text becomes a, zero, b, and the result ends before the zero character.
    QString withZero = QStringLiteral("ab");
    withZero.insert(1, QChar(0));
    EXPECT_EQ(EncodeWithCodec(withZero, QStringLiteral("UTF-8")), QByteArray("a"));
    // An unknown codec gives no bytes at all, not the text in some default encoding.
    EXPECT_TRUE(EncodeWithCodec(QStringLiteral("abc"), QStringLiteral("no-such-codepage")).isEmpty());
}

TEST(DataConvert, BitArrayToBytes)
{
    // Bit i goes to byte i / 8 at position i % 8, lowest bit first: bit 0 gives 0x01 in the first
    // byte, bit 9 gives 0x02 in the second. Nine bits take two bytes, with the unused high bits
    // zero.
    QBitArray bits(10);
    bits.setBit(0);
    bits.setBit(9);
    EXPECT_EQ(BitArrayToBytes(bits), QByteArray("\x01\x02"));
    EXPECT_EQ(BitArrayToBytes(QBitArray(8, true)), QByteArray("\xFF"));
    EXPECT_EQ(BitArrayToBytes(QBitArray(9, true)), QByteArray("\xFF\x01"));
    EXPECT_TRUE(BitArrayToBytes(QBitArray()).isEmpty());
}

TEST(DataConvert, ValueLists)
{
    // Checks order as well as content: a rate added or removed above 921600 would move it from
    // index 7.
    const QStringList baud = GetBaudRateList();
    EXPECT_EQ(baud.size(), 21);
    EXPECT_EQ(baud.first(), QStringLiteral("6000000"));
    EXPECT_EQ(baud.last(), QStringLiteral("4800"));
    EXPECT_EQ(baud.indexOf(QStringLiteral("921600")), 7);
    EXPECT_EQ(baud.indexOf(QStringLiteral("43000")), 16);
    EXPECT_EQ(GetPackageSizeList(), QStringList({"8192", "4096", "2048", "1024"}));
    EXPECT_EQ(GetPackageSizeListZ9(), QStringList({"4096", "20480"}));
    EXPECT_EQ(GetDataBitList(), QStringList({"8"}));
    EXPECT_EQ(GetStopBitList(), QStringList({"1", "2"}));
}

// Points the port search at an empty temporary folder, so the result doesn't depend on the
// machine's real ports.
class ComPortListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Whether the variable was set is kept apart from its value, because qgetenv returns an
        // empty array both for an unset and for an empty variable.
        hadComDir_ = qEnvironmentVariableIsSet("EMBERVOX_COM_DIR");
        savedComDir_ = qgetenv("EMBERVOX_COM_DIR");
        qputenv("EMBERVOX_COM_DIR", comDir_.path().toLocal8Bit());
    }
    void TearDown() override
    {
        if (hadComDir_) {
            qputenv("EMBERVOX_COM_DIR", savedComDir_);
        } else {
            qunsetenv("EMBERVOX_COM_DIR");
        }
    }
    // An empty file is enough to stand for a port. A failed assertion here leaves only this
    // helper, not the calling test.
    void AddEntry(const QString& name)
    {
        QFile f(comDir_.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }

    QTemporaryDir comDir_;

private:
    bool hadComDir_ = false;
    QByteArray savedComDir_;
};

// COM10 comes after COM3, which a plain text sort would reverse. ttyUSB0 is left out, and the old
// content of the list is replaced, not extended.
TEST_F(ComPortListTest, SortedNumerically)
{
    for (const char* name : {"COM10", "COM3", "ttyUSB0", "COM1"}) {
        AddEntry(QString::fromLatin1(name));
    }
    QStringList list{QStringLiteral("stale")};
    GetComPortList(list);
    EXPECT_EQ(list.join(QLatin1Char(',')), QStringLiteral("COM1,COM3,COM10"));
}

TEST_F(ComPortListTest, MissingFolderGivesEmptyList)
{
    // Overrides the folder chosen in SetUp. TearDown still restores the value from before the
    // test.
    qputenv("EMBERVOX_COM_DIR", (comDir_.path() + QStringLiteral("/absent")).toLocal8Bit());
    QStringList list{QStringLiteral("stale")};
    GetComPortList(list);
    EXPECT_TRUE(list.isEmpty());
}

// The chip table is a global that the test replaces, so it is copied before and put back after,
// even when an assertion ends the test early.
class ProductConfigPathTest : public ::testing::Test {
protected:
    void SetUp() override { savedTable_ = g_chipTypeTable; }
    void TearDown() override { g_chipTypeTable = savedTable_; }

    testsupport::TempAppDir app_;
    QMap<int, ChipTypeInfo> savedTable_;
};

TEST_F(ProductConfigPathTest, CreatesTheChipFolder)
{
    ChipTypeInfo row;
    // The row is stored under key 1 but has configId 3, so finding it with 3 shows that the search
    // goes by configId and not by map key.
    row.configId = 3;
    row.chipName = QStringLiteral("wf3");
    g_chipTypeTable = {{1, row}};

    const QString path = GetProductConfigPath(3);
    EXPECT_EQ(path, GetConfigureDir() + QStringLiteral("/config_wf3/Embervox_config.ini"));
    EXPECT_TRUE(QFileInfo(GetConfigureDir() + QStringLiteral("/config_wf3")).isDir());

    // No row has this id, so the chip name is empty and the folder is just "config_". It is
    // created all the same.
    const QString unknown = GetProductConfigPath(77);
    EXPECT_EQ(unknown, GetConfigureDir() + QStringLiteral("/config_/Embervox_config.ini"));
    EXPECT_TRUE(QFileInfo(GetConfigureDir() + QStringLiteral("/config_")).isDir());
    EXPECT_FALSE(QFileInfo::exists(unknown)) << "only the folder is made";
}

}  // namespace
