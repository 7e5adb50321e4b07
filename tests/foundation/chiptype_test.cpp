/*
 * Checks how the chip type ini files become global state: the stored id picks the frame magic,
 * both baud switch frames and the time-outs, while the table supplies names, AT reset data and
 * attribute bits. Most tests write ini files into a temporary application folder, call the loaders
 * and compare the globals. Order matters: the table has to be loaded before the id, because the id
 * finds its settings folder through the chip name in the table. Globals keep their values between
 * the blocks of one test, and some expectations rest on that.
 */
#include "common/test_support.h"
#include "foundation/chiptype.h"

#include <QByteArray>
#include <QSet>
#include <cstring>
#include <gtest/gtest.h>

namespace {

// Every test starts from the program-start state and leaves it behind.
class ChipTypeTest : public ::testing::Test {
protected:
    void SetUp() override { ResetGlobals(); }
    void TearDown() override { ResetGlobals(); }

    // The globals are shared by the whole process, so one left out here would carry its value from
    // one test into the next. The scaled time-outs must agree with the factor of 2 set beside
    // them.
    static void ResetGlobals()
    {
        g_currentChipTypeId = 3;
        g_chipTypeTable.clear();
        g_frameMagic = 0;
        std::memset(g_baudSwitchFrames, 0, sizeof g_baudSwitchFrames);
        g_timeoutFactor = 2;
        g_eraseTimeoutMs = 60000;
        g_longWaitTimeoutMs = 30000;
        g_replyTimeoutMs = 30000;
        g_ymodemStepTimeoutMs = 5000;
        g_normalStepTimeoutMs = 5000;
        g_spiInitTimeoutMs = 60000;
        g_shortWaitTimeoutMs = 200;
    }
};

// QSettings caches a file it has read while its size and time stay the same, so a test that changes
// a file uses a fresh application folder instead of rewriting it.
void WriteCurrentId(const testsupport::TempAppDir& app, const QByteArray& value)
{
    app.writeFile(QStringLiteral("configure/config_chip_type.ini"), "[ChipType]\nCurrentChipTypeId=" + value + "\n");
}

void WriteTable(const testsupport::TempAppDir& app, const QByteArray& body)
{
    app.writeFile(QStringLiteral("configure/config_all_chip_type.ini"), "[ZOQCHIPTYPECONFIG]\n" + body);
}

void WriteChipSetting(const testsupport::TempAppDir& app, const QString& chipName, const QByteArray& body)
{
    app.writeFile(QStringLiteral("configure/config_%1/config_setting.ini").arg(chipName), body);
}

// The length is passed explicitly because the frames contain zero bytes, at which a plain C string
// conversion would stop.
QByteArray Frame(int which)
{
    return QByteArray(reinterpret_cast<const char*>(g_baudSwitchFrames[which]), kBaudSwitchFrameSize);
}

// Computed independently of the program's CRC code.
const QByteArray kDeadbeefFrame = QByteArray::fromHex("efbeadde1200f00f00c2010008010000e064");
// Differs from the frame above only in the first four bytes, the magic in little-endian order
// (0xF5E6D7C8 is stored as c8 d7 e6 f5), and in the last two, the CRC over different content.
const QByteArray kOtherFrame = QByteArray::fromHex("c8d7e6f51200f00f00c20100080100002fd0");

// A missing file, a stored 0 and text that is no number all end as id 6. Any other number here is
// kept, even 99, and gets the other magic unless it is one of the 0xDEADBEEF ids.
TEST_F(ChipTypeTest, CurrentIdSelectsMagicAndBothBaudSwitchFrames)
{
    struct Case {
        const char* stored;  // nullptr: no file at all
        int id;
        uint32_t magic;
        const QByteArray& frame;
    };
    const Case cases[] = {
        {nullptr, 6, 0xF5E6D7C8u, kOtherFrame}, {"0", 6, 0xF5E6D7C8u, kOtherFrame},
        {"abc", 6, 0xF5E6D7C8u, kOtherFrame},   {"3", 3, 0xDEADBEEFu, kDeadbeefFrame},
        {"4", 4, 0xF5E6D7C8u, kOtherFrame},     {"5", 5, 0xDEADBEEFu, kDeadbeefFrame},
        {"41", 41, 0xDEADBEEFu, kDeadbeefFrame}, {"42", 42, 0xDEADBEEFu, kDeadbeefFrame},
        {"10", 10, 0xF5E6D7C8u, kOtherFrame},   {"99", 99, 0xF5E6D7C8u, kOtherFrame},
    };
    for (const Case& c : cases) {
        testsupport::TempAppDir app;
        if (c.stored != nullptr) {
            WriteCurrentId(app, c.stored);
        }
        // Byte 8 is 00 in both expected frames, so a load that left the second frame alone would
        // fail the Frame(1) check below.
        g_baudSwitchFrames[1][8] = 0x55;  // a window's earlier patch of the working copy
        LoadCurrentChipType();
        const QString label = QString::fromLatin1(c.stored ? c.stored : "(no file)");
        EXPECT_EQ(g_currentChipTypeId, c.id) << label.toStdString();
        EXPECT_EQ(g_frameMagic, c.magic) << label.toStdString();
        EXPECT_EQ(Frame(0).toHex(), c.frame.toHex()) << label.toStdString();
        EXPECT_EQ(Frame(1).toHex(), c.frame.toHex()) << label.toStdString();
    }
}

// Going from factor 2 to factor 10 multiplies the scaled time-outs by five: erase 60000 to 300000,
// long wait and reply 30000 to 150000, YMODEM step 5000 to 25000. The normal step and short wait
// stay fixed. An override from the chip's own settings replaces the computed value and is not
// scaled.
TEST_F(ChipTypeTest, TimeoutsFollowChipTypeAndChipSettingOverrides)
{
    const QByteArray table = "CONFIG_ID_NUM=2\nCONFIG_ID1=3\nCHIP_NAME1=wifi3\nCONFIG_ID2=4\nCHIP_NAME2=slow4\n";
    {
        testsupport::TempAppDir app;
        WriteTable(app, table);
        WriteCurrentId(app, "3");
        WriteChipSetting(app, QStringLiteral("wifi3"), "[erase_config]\neraseTimeout=1234\nspiInitTimeout=777\n");
        // Loading the id before the table (the start-up order) finds no chip folder, so no overrides.
        LoadCurrentChipType();
        EXPECT_EQ(g_eraseTimeoutMs, 60000);
        EXPECT_EQ(g_spiInitTimeoutMs, 60000);

        // Now id 3 resolves to wifi3, so the second load of the same id reads config_wifi3 and
        // applies both overrides.
        LoadChipTypeTable();
        LoadCurrentChipType();
        EXPECT_EQ(g_timeoutFactor, 2);
        EXPECT_EQ(g_eraseTimeoutMs, 1234);
        EXPECT_EQ(g_spiInitTimeoutMs, 777);
        EXPECT_EQ(g_longWaitTimeoutMs, 30000);
        EXPECT_EQ(g_replyTimeoutMs, 30000);
        EXPECT_EQ(g_ymodemStepTimeoutMs, 5000);
    }
    {
        // Chip 4 is slow; a value that is no number reads as 0; the SPI time-out is not recomputed.
        testsupport::TempAppDir app;
        WriteTable(app, table);
        WriteCurrentId(app, "4");
        WriteChipSetting(app, QStringLiteral("slow4"), "[erase_config]\neraseTimeout=abc\n");
        LoadChipTypeTable();
        LoadCurrentChipType();
        EXPECT_EQ(g_timeoutFactor, 10);
        // The key is present, so its unreadable value still replaces the computed 300000; only an
        // absent key leaves that in place.
        EXPECT_EQ(g_eraseTimeoutMs, 0);
        EXPECT_EQ(g_longWaitTimeoutMs, 150000);
        EXPECT_EQ(g_replyTimeoutMs, 150000);
        EXPECT_EQ(g_ymodemStepTimeoutMs, 25000);
        EXPECT_EQ(g_normalStepTimeoutMs, 5000);
        // 777 is left over from the first block, as nothing resets the globals between blocks.
        EXPECT_EQ(g_spiInitTimeoutMs, 777);
        EXPECT_EQ(g_shortWaitTimeoutMs, 200);
    }
    {
        // Without a settings file for slow4 the erase time-out is the scaled one, which also shows
        // that the 0 of the previous block does not stick.
        testsupport::TempAppDir app;
        WriteTable(app, table);
        WriteCurrentId(app, "4");
        LoadChipTypeTable();
        LoadCurrentChipType();
        EXPECT_EQ(g_eraseTimeoutMs, 300000);
    }
}

TEST_F(ChipTypeTest, TableFixtureLookupsAndAttributes)
{
    testsupport::TempAppDir app;
    WriteTable(app, "CONFIG_ID_NUM=7\n"
               "CONFIG_ID1=5\nCHIP_NAME1=abc\nBAUND_RATE1=921600\nAT_RESET1=AT+RST\nAT_RESET_BAUD1=115200\nATTRIBUTES1=3\n"
               "CONFIG_ID2=0\nCHIP_NAME2=zero\nATTRIBUTES2=3\n"
               "CONFIG_ID3=5\nCHIP_NAME3=dup\nATTRIBUTES3=0x1\n"
               "CONFIG_ID4=7\nCHIP_NAME4=Seven\nBAUND_RATE4=fast\nATTRIBUTES4=1F\n"
               "CONFIG_ID5=-1\nCHIP_NAME5=negative\n"
               "CONFIG_ID6=9\nCHIP_NAME6=nine\nATTRIBUTES6=zz\n"
               "CONFIG_ID8=11\nCHIP_NAME8=beyond\n");
    LoadChipTypeTable();

    // Keys are row numbers, not chip ids. Rows 2 and 5 drop out because their ids are not
    // positive, row 7 has no entries, and row 8 lies past the declared count of 7.
    EXPECT_EQ(g_chipTypeTable.keys(), (QList<int>{1, 3, 4, 6}));
    // value() returns a copy; binding it to a const reference keeps that copy alive to the end of
    // the test.
    const ChipTypeInfo& first = g_chipTypeTable.value(1);
    EXPECT_EQ(first.configId, 5);
    EXPECT_EQ(first.baudRate, 921600);
    EXPECT_EQ(first.chipName, QStringLiteral("abc"));
    EXPECT_EQ(first.atReset, QStringLiteral("AT+RST"));
    EXPECT_EQ(first.atResetBaud, 115200);
    EXPECT_EQ(g_chipTypeTable.value(4).baudRate, 0);

    EXPECT_EQ(ChipIdToName(5), QStringLiteral("abc"));  // first row wins
    EXPECT_EQ(ChipIdToName(7), QStringLiteral("Seven"));
    EXPECT_TRUE(ChipIdToName(11).isEmpty());
    EXPECT_TRUE(ChipIdToName(0).isEmpty());
    EXPECT_EQ(ChipNameToId(QStringLiteral("ABC")), 5);
    EXPECT_EQ(ChipNameToId(QStringLiteral("sEvEn")), 7);
    EXPECT_EQ(ChipNameToId(QStringLiteral("dup")), 5);
    // Row 2 was dropped for its id 0, so its name is as unknown as any other and gives the
    // fallback id 3.
    EXPECT_EQ(ChipNameToId(QStringLiteral("zero")), 3);
    EXPECT_EQ(ChipNameToId(QStringLiteral("unknown")), 3);

    // Both outputs start with junk to show that the call overwrites them, also for an id without a
    // row, where they become empty and 0.
    QString atReset = QStringLiteral("stale");
    int atResetBaud = -1;
    GetChipAtReset(5, atReset, atResetBaud);
    EXPECT_EQ(atReset, QStringLiteral("AT+RST"));
    EXPECT_EQ(atResetBaud, 115200);
    GetChipAtReset(42, atReset, atResetBaud);
    EXPECT_TRUE(atReset.isEmpty());
    EXPECT_EQ(atResetBaud, 0);

    // Attributes: the last row of an id wins; hexadecimal text, with or without prefix.
    const ChipAttributeMap attrs = LoadChipAttributes();
    // Id 5 has 3 in row 1 and 0x1 in row 3, so 1 remains; this is the reverse of the name lookup,
    // where the first row wins. Unreadable text gives 0 but keeps its entry, while ids 0 and -1
    // get none.
    EXPECT_EQ(attrs, (ChipAttributeMap{{5, 0x1u}, {7, 0x1Fu}, {9, 0u}}));
    struct Bits {
        int id;
        bool bit0;
        bool bit1;
    };
    // 0x1 has only bit 0 and 0x1F has both. Id 42 is not in the map and reads as no bits set.
    for (const Bits& b : {Bits{5, true, false}, Bits{7, true, true}, Bits{9, false, false}, Bits{42, false, false}}) {
        g_currentChipTypeId = b.id;
        EXPECT_EQ(IsChipAttrBit0Set(attrs), b.bit0) << b.id;
        EXPECT_EQ(IsChipAttrBit1Set(attrs), b.bit1) << b.id;
    }
    EXPECT_EQ(LoadChipAttributes().value(5), 1u);

    g_currentChipTypeId = 7;
    EXPECT_EQ(GetChipSettingPath(), app.configureDir() + QStringLiteral("/config_Seven/config_setting.ini"));
    EXPECT_EQ(GetChipTypeTablePath(), app.configureDir() + QStringLiteral("/config_all_chip_type.ini"));
}

TEST_F(ChipTypeTest, RowCountIsCutAtOneHundredAndMissingTableIsEmpty)
{
    {
        testsupport::TempAppDir app;
        LoadChipTypeTable();
        EXPECT_TRUE(g_chipTypeTable.isEmpty());
        EXPECT_EQ(ChipNameToId(QStringLiteral("wifi3")), 3);
        g_currentChipTypeId = 6;
        // An id without a name leaves the name part of the folder empty instead of giving an empty
        // path.
        EXPECT_EQ(GetChipSettingPath(), app.configureDir() + QStringLiteral("/config_/config_setting.ini"));
        EXPECT_TRUE(LoadChipAttributes().isEmpty());
    }
    {
        testsupport::TempAppDir app;
        QByteArray rows = "CONFIG_ID_NUM=250\n";
        for (int n = 1; n <= 250; ++n) {
            rows += QByteArray("CONFIG_ID") + QByteArray::number(n) + "=" + QByteArray::number(n) + "\n";
            rows += QByteArray("ATTRIBUTES") + QByteArray::number(n) + "=1\n";
        }
        WriteTable(app, rows);
        LoadChipTypeTable();
        EXPECT_EQ(g_chipTypeTable.size(), kMaxChipTypeRows);
        // Together with the size this proves that rows 1 to 100 are the ones kept.
        EXPECT_EQ(g_chipTypeTable.lastKey(), 100);
        EXPECT_EQ(LoadChipAttributes().size(), 100);
    }
    {
        testsupport::TempAppDir app;
        // The declared count decides, so the row present is ignored. The table still holds 100
        // rows from the block above, which the load has to clear.
        WriteTable(app, "CONFIG_ID_NUM=0\nCONFIG_ID1=3\n");
        LoadChipTypeTable();
        EXPECT_TRUE(g_chipTypeTable.isEmpty());
    }
}

TEST_F(ChipTypeTest, SaveWritesOnlyWhenTheStoredIdDiffers)
{
    testsupport::TempAppDir app;
    // QSettings drops comment lines when it rewrites an ini file, so the comment surviving byte
    // for byte shows that nothing was written.
    const QByteArray original = "; chosen by the chip list\n[ChipType]\nCurrentChipTypeId=12\n";
    const QString path =
        app.writeFile(QStringLiteral("configure/config_chip_type.ini"), original);
    g_currentChipTypeId = 12;
    SaveCurrentChipType();
    EXPECT_EQ(testsupport::ReadAll(path), original);

    g_currentChipTypeId = 41;
    SaveCurrentChipType();
    // Moves the global away from 41, so that the value checked below can only come from the file.
    g_currentChipTypeId = 3;
    LoadCurrentChipType();
    EXPECT_EQ(g_currentChipTypeId, 41);
}

// Running from -1 to 100 also proves that ids outside each set are refused. Id 4 is the one Wi-Fi
// type without the 0xDEADBEEF magic.
TEST(ChipTypePredicates, ExactSetsOverZeroToHundred)
{
    const QSet<int> wifi{3, 4, 5, 7, 12, 13, 16, 17, 18, 19, 29, 30, 31, 32, 38, 39, 40};
    const QSet<int> z9{6, 9, 11};
    const QSet<int> comDfu{41, 42};
    const QSet<int> dfu{10, 14, 20, 35, 36, 37, 41, 42};
    const QSet<int> ulvo{22, 23, 24, 25, 26, 27};
    const QSet<int> deadbeef{3, 5, 7, 12, 13, 16, 17, 18, 19, 29, 30, 31, 32, 38, 39, 40, 41, 42};
    // This test does not use the fixture, so it restores the global itself; UsesDeadbeefMagic()
    // takes no id and reads it.
    const int saved = g_currentChipTypeId;
    for (int id = -1; id <= 100; ++id) {
        EXPECT_EQ(IsWifiChipType(id), wifi.contains(id)) << id;
        EXPECT_EQ(IsChipType13Or31(id), id == 13 || id == 31) << id;
        EXPECT_EQ(IsZ9ChipType(id), z9.contains(id)) << id;
        EXPECT_EQ(IsComDfuChipType(id), comDfu.contains(id)) << id;
        EXPECT_EQ(IsDfuChipType(id), dfu.contains(id)) << id;
        EXPECT_EQ(IsUlvoChipType(id), ulvo.contains(id)) << id;
        g_currentChipTypeId = id;
        EXPECT_EQ(UsesDeadbeefMagic(), deadbeef.contains(id)) << id;
    }
    g_currentChipTypeId = saved;
}

}  // namespace
