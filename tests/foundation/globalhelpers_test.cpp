/*
 * Pins down what small free helpers return for ordinary, odd and failing input, from number
 * parsing and byte conversion to reading files and settings. Several tests are tables of input and
 * expected result, run in a loop that prints the failing row. Tests that need files work in a
 * temporary application folder, and Read wraps ReadWholeFile so that its buffer has an owner. The
 * last test changes the global chip id and puts it back at its end.
 */
#include "common/test_support.h"
#include "foundation/chiptype.h"
#include "foundation/globalhelpers.h"

#include <QComboBox>
#include <QFile>
#include <QFontMetrics>
#include <memory>
#include <gtest/gtest.h>

namespace {

// Text that is no whole number in range gives 0, without clamping or wrapping: 4294967296 is one
// past the 32-bit range and becomes 0 as unsigned. Hex needs a lower-case "0x" at the very start,
// so " 0x10" fails while " 10" is read as decimal.
TEST(GlobalHelpers, NumberTextParsing)
{
    struct Case {
        const char* text;
        qlonglong asLongLong;
        uint32_t asUInt;
    };
    const Case cases[] = {
        {"0x10", 16, 16u},
        {"10", 10, 10u},
        {"0X10", 0, 0u},
        {"", 0, 0u},
        {"-5", -5, 0u},
        {"-1", -1, 0u},
        {" 10", 10, 10u},
        {" 0x10", 0, 0u},
        {"0xFFFFFFFF", 4294967295LL, 4294967295u},
        {"4294967295", 4294967295LL, 4294967295u},
        {"4294967296", 4294967296LL, 0u},
        {"0x", 0, 0u},
        {"1e3", 0, 0u},
        {"0x7FFFFFFFFFFFFFFF", 9223372036854775807LL, 0u},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromLatin1(c.text);
        EXPECT_EQ(StrToLongLong(text), c.asLongLong) << c.text;
        EXPECT_EQ(StrToUInt(text), c.asUInt) << c.text;
    }
    EXPECT_EQ(StrToLongLong(QString()), 0);
}

// The two sides number the settings differently: parity 3 becomes 1, and stop bits move down by
// one. Codes without a counterpart, such as parity 1, 6 or -1, give 0.
TEST(GlobalHelpers, BurnLibrarySerialCodes)
{
    const int parity[][2] = {{0, 0}, {3, 1}, {2, 2}, {5, 3}, {4, 4}, {1, 0}, {6, 0}, {-1, 0}};
    for (const auto& p : parity) {
        EXPECT_EQ(ToLibParity(p[0]), p[1]) << p[0];
    }
    const int stopBits[][2] = {{1, 0}, {2, 1}, {3, 2}, {0, 0}, {4, 0}};
    for (const auto& s : stopBits) {
        EXPECT_EQ(ToLibStopBits(s[0]), s[1]) << s[0];
    }
}

TEST(GlobalHelpers, GbkReverseAndEmptyText)
{
    // The two Chinese characters take two bytes each, b9cc and bcfe, where UTF-8 would need three.
    EXPECT_EQ(ToGbkBytes(QString::fromUtf8("C:/固件/a.bin")).toHex(), QByteArray("433a2fb9ccbcfe2f612e62696e"));

    uint8_t bytes[] = {1, 2, 3, 4, 5};
    ReverseBytes(bytes, 5);
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(bytes), 5).toHex(), QByteArray("0504030201"));
    // Starts from the bytes already reversed: 05 04 03 02 becomes 02 03 04 05, and the fifth byte,
    // outside the length, stays 01.
    ReverseBytes(bytes, 4);
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(bytes), 5).toHex(), QByteArray("0203040501"));
    ReverseBytes(bytes, 1);
    ReverseBytes(bytes, 0);
    ReverseBytes(nullptr, 3);
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(bytes), 5).toHex(), QByteArray("0203040501"));

    const QString empty = MakeEmptyString();
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_FALSE(empty.isNull());
}

// Owns what ReadWholeFile hands over, on failure too.
struct ReadResult {
    int result = 0;
    // No length is negative, so finding -7 again shows that the argument was not written.
    int length = -7;
    std::unique_ptr<uint8_t[]> buffer;
};

ReadResult Read(const QString& path)
{
    ReadResult r;
    uint8_t* raw = nullptr;
    r.result = ReadWholeFile(path, raw, r.length);
    r.buffer.reset(raw);
    return r;
}

TEST(GlobalHelpers, ReadWholeFile)
{
    testsupport::TempAppDir app;
    const QString tenBytes = app.writeFile(QStringLiteral("ten.bin"), "0123456789");
    ReadResult r = Read(tenBytes);
    // One zero byte is added after the content and counted: 10 + 1 = 11.
    ASSERT_EQ(r.result, 11);
    EXPECT_EQ(r.length, 11);
    ASSERT_NE(r.buffer, nullptr);
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(r.buffer.get()), 11), QByteArray("0123456789", 11));

    // The cleaned path is what is opened.
    r = Read(app.path() + QStringLiteral("/sub/../ten.bin"));
    EXPECT_EQ(r.result, 11);

    // An empty file fails, but the one zeroed byte has already been handed over.
    r = Read(app.writeFile(QStringLiteral("empty.bin"), QByteArray()));
    EXPECT_EQ(r.result, -1);
    EXPECT_EQ(r.length, 1);
    ASSERT_NE(r.buffer, nullptr);
    EXPECT_EQ(r.buffer[0], 0);

    // A missing file or an empty path touches neither out-argument.
    for (const QString& path : {app.path() + QStringLiteral("/missing.bin"), QString()}) {
        r = Read(path);
        EXPECT_EQ(r.result, -1);
        EXPECT_EQ(r.length, -7);
        EXPECT_EQ(r.buffer, nullptr);
    }
}

// 2^31 bytes is one more than an int can hold, and the length is handed back in an int.
TEST(GlobalHelpers, ReadWholeFileRefusesTwoGibibytesBeforeAllocating)
{
    testsupport::TempAppDir app;
    const QString path = app.writeFile(QStringLiteral("huge.bin"), "x");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.resize(qint64(1) << 31));  // sparse: no disk space used
    file.close();
    const ReadResult r = Read(path);
    EXPECT_EQ(r.result, -1);
    EXPECT_EQ(r.length, -7);
    EXPECT_EQ(r.buffer, nullptr);
}

// An empty box has no text to measure, which leaves the 60 alone. A null pointer is accepted.
TEST(GlobalHelpers, FitComboWidthAddsSixtyToTheTextAdvance)
{
    QComboBox combo;
    FitComboWidth(&combo);
    EXPECT_EQ(combo.minimumWidth(), 60);
    EXPECT_EQ(combo.minimumHeight(), combo.sizeHint().height());

    combo.addItem(QStringLiteral("COM12 (a long port name)"));
    FitComboWidth(&combo);
    EXPECT_EQ(combo.minimumWidth(),
              QFontMetrics(combo.font()).horizontalAdvance(QStringLiteral("COM12 (a long port name)")) + 60);
    FitComboWidth(nullptr);
}

// A value counts as on unless it is empty, "0" or "false"; a missing key or a missing file means
// off.
TEST(GlobalHelpers, SaveDieIdFollowsTheChipSettingFile)
{
    const int savedId = g_currentChipTypeId;
    g_chipTypeTable.clear();
    g_currentChipTypeId = 6;  // no table: the chip folder is "config_"
    struct Case {
        const char* value;  // nullptr: key absent
        bool enabled;
    };
    const Case cases[] = {{"1", true}, {"true", true}, {"yes", true}, {"2", true},
                          {"0", false}, {"false", false}, {"", false}, {nullptr, false}};
    for (const Case& c : cases) {
        // A fresh folder per case: QSettings caches a file it has read while its size and time stay.
        testsupport::TempAppDir app;
        EXPECT_FALSE(IsSaveDieIdEnabled());
        QByteArray body = "[save_log_config]\n";
        if (c.value != nullptr) {
            body += QByteArray("SAVE_DIEID=") + c.value + "\n";
        }
        app.writeFile(QStringLiteral("configure/config_/config_setting.ini"), body);
        EXPECT_EQ(IsSaveDieIdEnabled(), c.enabled) << (c.value ? c.value : "(absent)");
    }
    // The checks above are EXPECTs, which do not leave the function, so this line is reached even
    // when a row fails.
    g_currentChipTypeId = savedId;
}

}  // namespace
