// End to end: the SLE upgrade from the command line ends with the truth as its last word. A good upgrade
// closes with "Upgrade successfully!" after its last progress line; a failed one prints its reason and
// then the failure block, once, as every run of the command line does.
#include "../programrun.h"
#include "common/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// endsWith compares these bytes exactly, so the length of 54 matters. The rule is defined before
// kFailureBlock because namespace-scope objects in one source file are initialized in order of
// definition, and the block is built from it.
const QByteArray kRule(54, '=');
const QByteArray kFailureBlock = kRule + "\nImages burn failed\n" + kRule + "\n";
// Goes both into the bench's board section and into the -address argument, so the run looks for
// the very board the bench simulates.
const QString kAddress = QStringLiteral("0a:1b:2c:3d:4e:5f");

// GoogleTest builds a new fixture per test, so a test starts with an empty temporary folder.
// Several calls of Upgrade inside one test, however, share the program folder, the package and
// whatever earlier calls left there.
class SleUpgradeOutcome : public ::testing::Test {
protected:
    void SetUp() override
    {
        app = work.filePath(QStringLiteral("app"));
        programrun::CopyShippedConfiguration(app);
        // Written after the shipped configuration is copied: Write truncates, so these two files
        // replace the shipped ones. In the other order the copy could put the shipped values back.
        Write(app + QStringLiteral("/configure/config_chip_type.ini"), "[ChipType]\nCurrentChipTypeId=21\n");
        Write(app + QStringLiteral("/configure/config_sle21/config.ini"),
              "[DFU_CONFIG]\nTIME_INTERVAL=0\nPACKET_SIZE=200\nPACKET_BLOCK_NUM=1\n"
              "[SLE_TIMING]\nRESPONSE_WAIT_MS=300\nFILE_INFO_WAIT_MS=500\nFINISH_WAIT_MS=100\n"
              "DONGLE_REPLY_WAIT_MS=1000\nBOARD_SILENCE_MS=3000\n");
        package = work.filePath(QStringLiteral("fw.fwpkg"));
        // A fatal failure in SetUp keeps the test body from running, so no upgrade starts without
        // a package. The sizes 3000 and 2000 come back in the comparisons of the good upgrade.
        ASSERT_TRUE(programrun::WritePackage(
            {{QStringLiteral("part0.bin"), 0x10000, 3000, 1}, {QStringLiteral("part1.bin"), 0x20000, 2000, 1}},
            work.path(), package));
    }

    // Returns void because ASSERT_TRUE leaves the function with a plain return. That return ends
    // just this helper: its caller goes on, though the test is already marked as failed.
    static void Write(const QString& path, const QByteArray& text)
    {
        // QFile::open does not create missing folders, so the parent path has to exist first.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

    // A bench with the dongle (unless `dongle` is null) and the board, each with its faults.
    programrun::Outcome Upgrade(const char* dongle, const char* board)
    {
        // The dongle has three states: null writes no section, an empty string writes a section
        // without a fault, and "refuse@enable" adds the line "fault = refuse@enable". The board's
        // section is always written and its argument is dereferenced, so `board` must not be null.
        QByteArray bench;
        if (dongle != nullptr) {
            bench += QByteArray("[dongle]\ntype = sle_dongle\n") + (*dongle ? QByteArray("fault = ") + dongle + "\n" : "");
        }
        bench += "[board]\ntype = sle_board\naddress = " + kAddress.toLatin1() +
                 "\naddress_type = 1\nimage = board.img\nrequest_size = 1000\n" +
                 (*board ? QByteArray("fault = ") + board + "\n" : QByteArray());
        // One file name serves all calls of a test; truncating it drops the faults of the case
        // before.
        Write(work.filePath(QStringLiteral("bench.ini")), bench);
        QProcessEnvironment env = programrun::Environment(app, work.filePath(QStringLiteral("com")));
        env.insert(QStringLiteral("EMBERVOX_SIM"), work.filePath(QStringLiteral("bench.ini")));
        // The four USB values given here are the ones the "no dongle" case expects to read back in
        // its message, so change both together. A run past the 60000 limit is told by
        // Outcome::finished, which the tests assert before they look at the status.
        return programrun::Run({QStringLiteral("-console"), QStringLiteral("-address:") + kAddress,
                                QStringLiteral("-addresstype:1"), QStringLiteral("-bin:") + package,
                                QStringLiteral("-vid:0xfff1"), QStringLiteral("-pid:0x5e1e"), QStringLiteral("-usage:0x1"),
                                QStringLiteral("-usagepage:0xff00")},
                               env, 60000);
    }

    QTemporaryDir work;
    QString app;
    QString package;
};

TEST_F(SleUpgradeOutcome, AGoodUpgradeEndsWithItsSuccessLineAfterTheFullBar)
{
    const programrun::Outcome o = Upgrade("", "");
    ASSERT_TRUE(o.finished);
    EXPECT_EQ(o.status, 0) << o.out.constData();
    // The leading newline makes 100 a line of its own, and endsWith allows nothing after the
    // success line.
    EXPECT_TRUE(o.out.endsWith("\n100\nUpgrade successfully!\n")) << o.out.constData();
    EXPECT_EQ(o.out.count("Upgrade successfully!"), 1);
    EXPECT_FALSE(o.out.contains("Images burn failed")) << o.out.constData();
    // The board keeps its images in separate files, board.img and board.img.1, so both comparisons
    // begin at offset 0 and not at the package addresses 0x10000 and 0x20000.
    EXPECT_TRUE(programrun::SameBytesAt(work.filePath(QStringLiteral("part0.bin")), work.filePath(QStringLiteral("board.img")),
                                        0, 3000));
    EXPECT_TRUE(programrun::SameBytesAt(work.filePath(QStringLiteral("part1.bin")),
                                        work.filePath(QStringLiteral("board.img.1")), 0, 2000));
    // The upgrade's burn record names the package.
    const QStringList records = QDir(app + QStringLiteral("/optLog")).entryList(QDir::Files);
    // Fatal, because first() on an empty list is not allowed.
    ASSERT_EQ(records.size(), 1);
    const QString record = QString::fromUtf8(testsupport::ReadAll(app + QStringLiteral("/optLog/") + records.first()));
    EXPECT_TRUE(record.contains(QStringLiteral("烧写文件：") + package + QLatin1Char('\n'))) << record.toStdString();
}

TEST_F(SleUpgradeOutcome, EveryFailureEndsWithItsReasonAndThenTheFailureBlockOnce)
{
    const struct {
        const char* name;
        const char* dongle;  // null: no dongle at all
        const char* board;
        int status;
        QByteArray reason;
    } cases[] = {
        {"the dongle refuses enable", "refuse@enable", "", 17, "Enable Sle unsuccessfully!\n"},
        {"the dongle does not answer the search", "silent@search", "", 48, "Search device unsuccessfully!\n"},
        {"the dongle refuses the connection", "refuse@connect", "", 143, "Device connected unsuccessfully!\n"},
        {"the board is silent at the start", "", "silent@start=6", 240, "Board response timeout!\n"},
        {"no dongle", nullptr, "", 17, "No SLE dongle found (VID 0xfff1, PID 0x5e1e, usage 0x1, usage page 0xff00).\n"},
    };
    // The cases run in one fixture, one after another. A run that does not finish ends the whole
    // loop, while a wrong status or text is reported and the next case still runs.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const programrun::Outcome o = Upgrade(c.dongle, c.board);
        ASSERT_TRUE(o.finished);
        EXPECT_EQ(o.status, c.status) << o.out.constData();
        EXPECT_EQ(o.out.count("Images burn failed"), 1) << o.out.constData();
        // Matching reason and block as one string proves that nothing stands between them or after
        // them; the count above rules out a second block earlier in the output.
        EXPECT_TRUE(o.out.endsWith(c.reason + kFailureBlock)) << o.out.constData();
        EXPECT_FALSE(o.out.contains("Upgrade successfully!")) << o.out.constData();
    }
}

}  // namespace
